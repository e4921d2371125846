// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

'use strict';
// The reference of corvane_webpush_bench: how many requests per second the npm
// package web-push makes with generateRequestDetails() (aes128gcm encryption
// and, with VAPID, a JWT signed on every call) for the inputs the benchmark
// gives on stdin as one JSON object:
//
//   {"subscriptions": [{"endpoint", "keys": {"p256dh", "auth"}}, ...],
//    "payload": B64URL, "vapid": {"subject", "publicKey", "privateKey"},
//    "seconds": S, "warmupSeconds": W}
//
// Prints {"operations": N, "seconds": WALL, "cpuSeconds": CPU}.
const { readFileSync } = require('fs');
const webPush = require('web-push');

const input = JSON.parse(readFileSync(0, 'utf8'));
const payload = Buffer.from(input.payload, 'base64url');
const options = {
  TTL: 60,
  contentEncoding: 'aes128gcm',
  vapidDetails: input.vapid,
};
const subscriptions = input.subscriptions;

let sink = 0;
function run(seconds) {
  const start = process.hrtime.bigint();
  const cpuStart = process.cpuUsage();
  const limit = BigInt(Math.round(seconds * 1e9));
  let operations = 0;
  for (;;) {
    for (let i = 0; i < 16; ++i, ++operations) {
      const details = webPush.generateRequestDetails(subscriptions[operations % subscriptions.length], payload, options);
      sink += details.body.length;
    }
    if (process.hrtime.bigint() - start >= limit)
      break;
  }
  const cpu = process.cpuUsage(cpuStart);
  return {
    operations,
    seconds: Number(process.hrtime.bigint() - start) / 1e9,
    cpuSeconds: (cpu.user + cpu.system) / 1e6,
  };
}

run(input.warmupSeconds || 0.3);
const result = run(input.seconds);
if (sink === 0)
  throw new Error('web-push made no request');
process.stdout.write(JSON.stringify(result) + '\n');
