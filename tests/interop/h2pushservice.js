// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

'use strict';
// A push service of Node's own http2 module over TLS, for the sender's
// interoperability test and benchmark: HTTP/2 by ALPN, HTTP/1.1 for clients
// that do not offer it. It answers every POST with 201 and a Location once
// the body is read.
//
//   node h2pushservice.js CERT.pem KEY.pem [--keep-bodies]
//
// Prints "port N" once it listens on 127.0.0.1; when stdin closes, one JSON
// line {"requests", "http2", "connections", "bodies": [base64url, ...]} (the
// bodies only with --keep-bodies) and exits.
const fs = require('fs');
const http2 = require('http2');

const [certificatePath, keyPath, ...flags] = process.argv.slice(2);
const keepBodies = flags.includes('--keep-bodies');
let requests = 0;
let overHttp2 = 0;
let connections = 0;
const bodies = [];

const server = http2.createSecureServer({
  cert: fs.readFileSync(certificatePath),
  key: fs.readFileSync(keyPath),
  allowHTTP1: true,
  maxSessionMemory: 64,
  settings: { maxConcurrentStreams: 256 },
});
server.on('secureConnection', () => ++connections);
server.on('request', (request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    ++requests;
    if (request.httpVersionMajor === 2)
      ++overHttp2;
    if (keepBodies)
      bodies.push(Buffer.concat(chunks).toString('base64url'));
    response.writeHead(request.method === 'POST' ? 201 : 405, { location: `/m/${requests}`, 'content-length': '0' });
    response.end();
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));
process.stdin.on('end', () => {
  process.stdout.write(JSON.stringify({ requests, http2: overHttp2, connections, bodies }) + '\n', () => process.exit(0));
});
process.stdin.resume();
