#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// A Web Push sender for the throughput benchmark: web-push encrypts COUNT
// messages of SIZE bytes for the subscription first (outside the timing),
// then SENDERS loops post them over plain HTTP, each waiting for its answer
// before its next request, as SENDERS independent application servers would,
// each over a kept connection (a fresh one per request with --close). Prints
// one JSON line: {"start": ms, "end": ms, "created": N, "other": N,
// "statuses": {...}, "latency": {"p50", "p90", "p99"}} (ms from each request
// to its answer).
//
//   node sender.js --endpoint=URL --key=P256DH --auth=AUTH --count=N --senders=S [--size=B] [--close]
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
    size: { type: 'string', default: '100' },
    close: { type: 'boolean', default: false },
  },
});
const count = Number(values.count);
const senders = Number(values.senders);
const subscription = { endpoint: values.endpoint, keys: { p256dh: values.key, auth: values.auth } };

const requests = [];
const size = Number(values.size);
for (let i = 0; i < count; ++i) {
  const text = 'bench ' + i + ' ';
  const details = webpush.generateRequestDetails(subscription, text.padEnd(Math.max(size, text.length), 'x'),
                                                 { TTL: 3600 });
  requests.push(details);
}

const agent = new http.Agent({ keepAlive: !values.close, maxSockets: senders });
const latencies = [];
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
    const sentAt = process.hrtime.bigint();
    const status = await post(requests[next++]);
    latencies.push(Number(process.hrtime.bigint() - sentAt) / 1e6);
    statuses[status] = (statuses[status] || 0) + 1;
    if (status === 201)
      ++created;
    else
      ++other;
  }
}

const start = Date.now();
Promise.all(Array.from({ length: senders }, loop)).then(() => {
  const end = Date.now();
  latencies.sort((a, b) => a - b);
  const at = (q) => Math.round(1000 * latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))]);
  // Whole microseconds, so that the script reads them as integers.
  console.log(JSON.stringify({ start, end, created, other, statuses,
                               latency: { p50: at(0.5), p90: at(0.9), p99: at(0.99) } }));
});
