#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Sends one Web Push message with the npm package web-push to an endpoint of
// corvane-demo's loopback push service.
//
// web-push's own sending (and so its command line) speaks HTTPS only, and the
// loopback service is plain HTTP on 127.0.0.1. So web-push does all that
// makes the message (aes128gcm encryption for the subscription's keys, the
// VAPID JWT and headers) through generateRequestDetails(), and this script
// only posts the result over HTTP.
//
//   node send-webpush.js --endpoint=URL --key=P256DH --auth=AUTH [--payload=TEXT] [--ttl=SECONDS]
//        [--vapid-subject=mailto:... --vapid-pubkey=KEY --vapid-pvtkey=KEY]
//
// web-push is looked up from the working directory first, so run this where
// `npm install web-push` put its node_modules. Prints the push service's
// status line and exits 0 on 201 Created, 1 otherwise.
'use strict';

const http = require('http');
const { parseArgs } = require('util');

const answerTimeoutMs = 10000;

function fail(message) {
  console.error('send-webpush: ' + message);
  process.exit(1);
}

function loadWebPush() {
  try {
    return require(require.resolve('web-push', { paths: [process.cwd(), __dirname] }));
  } catch (error) {
    fail('cannot load web-push (' + error.message + '); run `npm install web-push` here first');
  }
}

let args;
try {
  args = parseArgs({
    options: {
      endpoint: { type: 'string' },
      key: { type: 'string' },
      auth: { type: 'string' },
      payload: { type: 'string', default: 'Hello from web-push' },
      ttl: { type: 'string', default: '60' },
      'vapid-subject': { type: 'string' },
      'vapid-pubkey': { type: 'string' },
      'vapid-pvtkey': { type: 'string' },
    },
  }).values;
} catch (error) {
  fail(error.message);
}
if (!args.endpoint || !args.key || !args.auth)
  fail('--endpoint, --key and --auth are required');

const endpoint = new URL(args.endpoint);
// The loopback service listens there and nowhere else.
if (endpoint.protocol !== 'http:' || endpoint.hostname !== '127.0.0.1')
  fail('only http://127.0.0.1 endpoints are served by the loopback push service');

const options = { TTL: Number(args.ttl) };
if (args['vapid-subject'] || args['vapid-pubkey'] || args['vapid-pvtkey']) {
  options.vapidDetails = {
    subject: args['vapid-subject'],
    publicKey: args['vapid-pubkey'],
    privateKey: args['vapid-pvtkey'],
  };
}

const webPush = loadWebPush();
let details;
try {
  details = webPush.generateRequestDetails(
    { endpoint: args.endpoint, keys: { p256dh: args.key, auth: args.auth } }, args.payload, options);
} catch (error) {
  fail(error.message);
}

const request = http.request(details.endpoint,
  { method: details.method, headers: details.headers, timeout: answerTimeoutMs }, response => {
    const chunks = [];
    response.on('data', chunk => chunks.push(chunk));
    response.on('end', () => {
      const reason = Buffer.concat(chunks).toString('utf8').trim();
      const location = response.headers.location ? ' ' + response.headers.location : '';
      console.log(response.statusCode + ' ' + response.statusMessage + location + (reason ? ': ' + reason : ''));
      process.exit(response.statusCode === 201 ? 0 : 1);
    });
  });
request.on('timeout', () => request.destroy(new Error('no answer within ' + answerTimeoutMs + ' ms')));
request.on('error', error => fail(error.message));
request.end(details.body);
