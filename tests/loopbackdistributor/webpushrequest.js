#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Prints, as one JSON object, the push request that the npm package web-push
// makes for a subscription: {"method", "headers", "body" (base64)}. The test
// sends it itself, as it is or altered the one way a row says, so every row
// of its table starts from a real sender's request.
//
//   node webpushrequest.js --endpoint=URL --key=P256DH --auth=AUTH [--payload=TEXT]
//        [--ttl=SECONDS] [--urgency=LEVEL] [--encoding=aes128gcm|aesgcm]
//        [--vapid-pubkey=KEY --vapid-pvtkey=KEY [--audience=URL] [--expiration=SECONDS]]
//   node webpushrequest.js --generate-vapid-keys      prints {"publicKey", "privateKey"}
//
// web-push is looked up from the working directory.
'use strict';

const { parseArgs } = require('util');

function fail(message) {
  console.error('webpushrequest: ' + message);
  process.exit(1);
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
      urgency: { type: 'string' },
      encoding: { type: 'string', default: 'aes128gcm' },
      'vapid-pubkey': { type: 'string' },
      'vapid-pvtkey': { type: 'string' },
      audience: { type: 'string' },
      expiration: { type: 'string' },
      'generate-vapid-keys': { type: 'boolean' },
    },
  }).values;
} catch (error) {
  fail(error.message);
}

let webPush;
try {
  webPush = require(require.resolve('web-push', { paths: [process.cwd()] }));
} catch (error) {
  fail('cannot load web-push: ' + error.message);
}

try {
  if (args['generate-vapid-keys']) {
    console.log(JSON.stringify(webPush.generateVAPIDKeys()));
    process.exit(0);
  }
  if (!args.endpoint || !args.key || !args.auth)
    fail('--endpoint, --key and --auth are required');
  const options = { TTL: Number(args.ttl), contentEncoding: args.encoding, headers: {} };
  if (args.urgency)
    options.urgency = args.urgency;
  if (args['vapid-pubkey']) {
    // Signed here rather than through vapidDetails, so that a row can name
    // another audience or an expiry in the past.
    const audience = args.audience || new URL(args.endpoint).origin;
    const expiration = args.expiration ? Number(args.expiration) : undefined;
    const vapid = webPush.getVapidHeaders(audience, 'mailto:test@example.org', args['vapid-pubkey'],
      args['vapid-pvtkey'], args.encoding, expiration);
    Object.assign(options.headers, vapid);
  }
  const details = webPush.generateRequestDetails(
    { endpoint: args.endpoint, keys: { p256dh: args.key, auth: args.auth } }, args.payload, options);
  console.log(JSON.stringify({
    method: details.method,
    headers: details.headers,
    body: Buffer.from(details.body).toString('base64'),
  }));
} catch (error) {
  fail(error.message);
}
