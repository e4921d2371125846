// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

'use strict';
// An independent Web Push sender and receiver for Corvane's interoperability
// tests: the npm package http_ece, "aes128gcm" (RFC 8188) with the Web Push key
// derivation of RFC 8291. All values are base64url without padding.
//
//   node ece.js encrypt UA_PUBLIC AUTH_SECRET PLAINTEXT [PAD]
//       prints a message for the receiver, with PAD zero bytes of padding
//   node ece.js decrypt UA_PRIVATE AUTH_SECRET BODY
//       prints the content of a message sent to the receiver
//
// Failures go to stderr with exit status 1.
const crypto = require('crypto');
const ece = require('http_ece');

function decode(text) {
  return Buffer.from(text || '', 'base64url');
}

function receiverKey(privateKey) {
  // A scalar with leading zero bytes is stored shorter than 32 bytes.
  const receiver = crypto.createECDH('prime256v1');
  receiver.setPrivateKey(Buffer.concat([Buffer.alloc(Math.max(0, 32 - privateKey.length)), privateKey]));
  return receiver;
}

function main(argv) {
  const [command, key, authSecret, data, pad] = argv;
  if (command === 'encrypt' && argv.length >= 4) {
    const sender = crypto.createECDH('prime256v1');
    sender.generateKeys();
    return ece.encrypt(decode(data), {
      version: 'aes128gcm',
      privateKey: sender,
      dh: decode(key),
      authSecret: decode(authSecret),
      rs: 4096,
      pad: pad ? parseInt(pad, 10) : 0,
    });
  }
  if (command === 'decrypt' && argv.length === 4) {
    return ece.decrypt(decode(data), {
      version: 'aes128gcm',
      privateKey: receiverKey(decode(key)),
      authSecret: decode(authSecret),
    });
  }
  throw new Error('usage: ece.js encrypt UA_PUBLIC AUTH_SECRET PLAINTEXT [PAD]'
                  + ' | decrypt UA_PRIVATE AUTH_SECRET BODY');
}

try {
  process.stdout.write(main(process.argv.slice(2)).toString('base64url') + '\n');
} catch (error) {
  process.stderr.write(error.message + '\n');
  process.exitCode = 1;
}
