// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

'use strict';
// The reference of corvane_webpush_bench's sending rate: the npm package
// web-push's sendNotification(), as an application server calls it, with
// `inFlight` messages under way at once, to the endpoint given on stdin as one
// JSON object:
//
//   {"subscription": {"endpoint", "keys": {"p256dh", "auth"}}, "payload": B64URL,
//    "vapid": {"subject", "publicKey", "privateKey"}, "messages": N, "inFlight": K,
//    "warmup": W}
//
// The endpoint's certificate is trusted through NODE_EXTRA_CA_CERTS. Prints
// {"delivered", "failed", "seconds", "cpuSeconds", "latencies": {"p50", "p90", "p99"}}
// for the N messages after W of warm-up, latencies in milliseconds.
const { readFileSync } = require('fs');
const webPush = require('web-push');

const input = JSON.parse(readFileSync(0, 'utf8'));
const payload = Buffer.from(input.payload, 'base64url');
const options = { TTL: 60, contentEncoding: 'aes128gcm', vapidDetails: input.vapid };

function run(messages, inFlight) {
  return new Promise((resolve) => {
    let started = 0;
    let finished = 0;
    let failed = 0;
    const latencies = [];
    const begin = process.hrtime.bigint();
    const cpuBegin = process.cpuUsage();
    const next = () => {
      if (started >= messages)
        return;
      ++started;
      const sentAt = process.hrtime.bigint();
      webPush.sendNotification(input.subscription, payload, options)
        .then((answer) => { if (answer.statusCode !== 201) ++failed; }, () => ++failed)
        .finally(() => {
          latencies.push(Number(process.hrtime.bigint() - sentAt) / 1e6);
          if (++finished === messages) {
            const cpu = process.cpuUsage(cpuBegin);
            latencies.sort((a, b) => a - b);
            const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
            resolve({
              delivered: finished - failed, failed,
              seconds: Number(process.hrtime.bigint() - begin) / 1e9,
              cpuSeconds: (cpu.user + cpu.system) / 1e6,
              latencies: { p50: at(0.5), p90: at(0.9), p99: at(0.99) },
            });
          } else {
            next();
          }
        });
    };
    for (let i = 0; i < Math.min(inFlight, messages); ++i)
      next();
  });
}

(async () => {
  await run(input.warmup, input.inFlight);
  process.stdout.write(JSON.stringify(await run(input.messages, input.inFlight)) + '\n');
})();
