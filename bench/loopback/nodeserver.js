#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The reference of the throughput benchmark: a minimal push endpoint in
// Node.js that decrypts each message with http_ece (RFC 8291 and 8188, the
// receiver's side) and answers 201 once it has; it stores nothing. It keeps
// HTTP/1.1 connections open between requests, as a push service does; with
// --close it answers "Connection: close" to every request instead (the
// baseline of earlier runs). Prints its subscription as one JSON line, then
// "decrypted N" whenever it is asked with SIGUSR1, and ends on SIGTERM.
//
//   node nodeserver.js [--close]
//
// http_ece is looked up on NODE_PATH.
'use strict';

const crypto = require('crypto');
const http = require('http');
const ece = require('http_ece');

const receiver = crypto.createECDH('prime256v1');
receiver.generateKeys();
const auth = crypto.randomBytes(16);
const close = process.argv.includes('--close');
const closing = close ? { Connection: 'close' } : {};
let decrypted = 0;
let failed = 0;

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    try {
      ece.decrypt(Buffer.concat(chunks), { version: 'aes128gcm', privateKey: receiver, authSecret: auth });
      ++decrypted;
      response.writeHead(201, { Location: '/message/' + decrypted, ...closing });
    } catch (e) {
      ++failed;
      response.writeHead(400, closing);
    }
    response.end();
  });
});

server.keepAliveTimeout = 5000;
server.listen(0, '127.0.0.1', () => {
  const base64Url = (bytes) => bytes.toString('base64url');
  console.log(JSON.stringify({
    endpoint: 'http://127.0.0.1:' + server.address().port + '/message?token=bench',
    keys: { p256dh: base64Url(receiver.getPublicKey()), auth: base64Url(auth) },
  }));
});
process.on('SIGUSR1', () => console.log('decrypted ' + decrypted + ' failed ' + failed));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
