#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// A Web Push sender for the throughput benchmark: web-push encrypts COUNT
// messages for the subscription first (outside the timing), then SENDERS
// loops post them over plain HTTP, each waiting for its answer before its
// next request, as SENDERS independent application servers would. Prints one
// JSON line: {"start": ms, "end": ms, "created": N, "other": N, "statuses": {...}}.
//
//   node sender.js --endpoint=URL --key=P256DH --auth=AUTH --count=N --senders=S
//
// web-push is looked up on NODE_PATH.
'use strict';

const http = require('http');
const { parseArgs } = require('util');
const webpush = require('web-push');

const { values } = parseArgs({
  options: {
    endpoint: { type: 'string' },
    key: { type: 'string' },
    auth: { type: 'string' },
    count: { type: 'string', default: '2000' },
    senders: { type: 'string', default: '1' },
  },
});
const count = Number(values.count);
const senders = Number(values.senders);
const subscription = { endpoint: values.endpoint, keys: { p256dh: values.key, auth: values.auth } };

const requests = [];
for (let i = 0; i < count; ++i) {
  const details = webpush.generateRequestDetails(subscription, 'bench ' + i, { TTL: 3600 });
  requests.push(details);
}

// A fresh connection per request: the loopback endpoint closes each one.
const agent = new http.Agent({ keepAlive: false, maxSockets: senders });
const statuses = {};
let created = 0;
let other = 0;
let next = 0;

function post(details) {
  return new Promise((resolve) => {
    const url = new URL(details.endpoint);
    const request = http.request({
      agent, host: url.hostname, port: url.port, path: url.pathname + url.search,
      method: details.method, headers: details.headers,
    }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', () => resolve(0));
    request.end(details.body);
  });
}

async function loop() {
  while (next < requests.length) {
    const status = await post(requests[next++]);
    statuses[status] = (statuses[status] || 0) + 1;
    if (status === 201)
      ++created;
    else
      ++other;
  }
}

const start = Date.now();
Promise.all(Array.from({ length: senders }, loop)).then(() => {
  console.log(JSON.stringify({ start, end: Date.now(), created, other, statuses }));
});
