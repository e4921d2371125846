// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

'use strict';
// The npm package web-push as an application server that no one here wrote,
// for tst_loopbackdistributor_webpush:
//
//   node webpushpeer.js generate-vapid-keys
//       prints web-push's generateVAPIDKeys(): {"publicKey": B64, "privateKey": B64}
//   node webpushpeer.js send-notification < REQUEST
//       sends one message with web-push's sendNotification(), REQUEST being
//       {"subscription": {"endpoint": URL, "keys": {"p256dh": B64, "auth": B64}},
//        "payload": B64, "TTL": SECONDS, "urgency": "very-low|low|normal|high",
//        "vapid": {"subject": URL, "publicKey": B64, "privateKey": B64},
//        "audience": URL, "expiration": SECONDS_SINCE_EPOCH}
//       where vapid is optional, and audience and expiration, when there,
//       have web-push's getVapidHeaders() sign a JWT with them instead of
//       the one sendNotification() makes (which names the endpoint's origin
//       and expires in 12 hours); prints the push service's answer, whatever
//       its status: {"statusCode": N, "headers": {...}, "body": TEXT}
//
// B64 is base64url. Failures without an answer go to stderr with exit status 1.
const https = require('https');
const net = require('net');
const { readFileSync } = require('fs');
const webpush = require('web-push');

// web-push posts with https.request() only, and the loopback push endpoint is
// plain HTTP on 127.0.0.1. An https.Agent whose connections are plain TCP
// carries web-push's own request (method, path, headers, body) as it made it.
class PlainTcpAgent extends https.Agent {
  createConnection(options, callback) {
    return net.createConnection(options, callback);
  }
}

async function sendNotification(request) {
  const options = { TTL: request.TTL, urgency: request.urgency, agent: new PlainTcpAgent(), timeout: 20000 };
  const vapid = request.vapid;
  if (vapid && (request.audience !== undefined || request.expiration !== undefined)) {
    const audience = request.audience ?? new URL(request.subscription.endpoint).origin;
    options.headers = webpush.getVapidHeaders(audience, vapid.subject, vapid.publicKey, vapid.privateKey,
                                              'aes128gcm', request.expiration);
  } else if (vapid) {
    options.vapidDetails = vapid;
  }
  try {
    const answer = await webpush.sendNotification(request.subscription, Buffer.from(request.payload, 'base64url'),
                                                  options);
    return { statusCode: answer.statusCode, headers: answer.headers, body: answer.body };
  } catch (error) {
    // A WebPushError: the push service answered, with a status other than 2xx.
    if (!(error instanceof webpush.WebPushError))
      throw error;
    return { statusCode: error.statusCode, headers: error.headers, body: error.body };
  }
}

async function main(command) {
  if (command === 'generate-vapid-keys')
    return webpush.generateVAPIDKeys();
  if (command === 'send-notification')
    return sendNotification(JSON.parse(readFileSync(0, 'utf8')));
  throw new Error('usage: webpushpeer.js generate-vapid-keys | send-notification < REQUEST');
}

main(process.argv[2]).then((result) => {
  process.stdout.write(JSON.stringify(result) + '\n');
}, (error) => {
  process.stderr.write((error && error.message) + '\n');
  process.exitCode = 1;
});
