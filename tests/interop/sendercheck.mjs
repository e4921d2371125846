// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Checks one request that Corvane's WebPushSender posted, with code that no
// one here wrote. Reads a JSON object from stdin:
//
//   {"body": B64, "receiverPrivate": B64, "receiverPublic": B64, "auth": B64,
//    "authorization": "vapid t=JWT, k=KEY"}      (all B64 base64url)
//
// and prints one JSON object:
//
//   {"httpEce": B64,        the content, as http_ece decrypts the body
//    "webCrypto": B64,      the same, decrypted with WebCrypto through the
//                           key derivation pieces of @block65/webcrypto-web-push
//    "vapid": {"header": {...}, "claims": {...}, "key": B64, "signatureValid": bool}}
//
// The JWT's signature is checked with WebCrypto's ECDSA P-256 / SHA-256
// against the key the header names. Failures go to stderr with exit status 1.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const require = createRequire(import.meta.url);
const ece = require('http_ece');
// The package exports only its encryptor; its RFC 8291 pieces are loaded by path.
const block65 = path.dirname(require.resolve('@block65/webcrypto-web-push'));
const { hkdf } = await import(path.join(block65, 'hkdf.js'));
const { createInfo, createKeyInfo } = await import(path.join(block65, 'info.js'));

const subtle = globalThis.crypto.subtle;
const decode = (text) => Buffer.from(text || '', 'base64url');
const encode = (bytes) => Buffer.from(bytes).toString('base64url');

function receiverJwk(privateKey, publicKey) {
  const scalar = Buffer.concat([Buffer.alloc(Math.max(0, 32 - privateKey.length)), privateKey]);
  return {
    kty: 'EC', crv: 'P-256', ext: true,
    d: encode(scalar), x: encode(publicKey.subarray(1, 33)), y: encode(publicKey.subarray(33, 65)),
  };
}

function httpEce(input) {
  const receiver = require('node:crypto').createECDH('prime256v1');
  const scalar = decode(input.receiverPrivate);
  receiver.setPrivateKey(Buffer.concat([Buffer.alloc(Math.max(0, 32 - scalar.length)), scalar]));
  return ece.decrypt(decode(input.body), { version: 'aes128gcm', privateKey: receiver, authSecret: decode(input.auth) });
}

// RFC 8188 §2.1 header, one record: the body's salt, record size, key id
// (the sender's public key) and the record.
async function webCrypto(input) {
  const body = decode(input.body);
  const salt = body.subarray(0, 16);
  const idLength = body[20];
  if (body.length < 21 + idLength + 17 || idLength !== 65)
    throw new Error('not an aes128gcm body with a 65-byte key id');
  const senderPublic = body.subarray(21, 21 + idLength);
  const record = body.subarray(21 + idLength);
  const receiverPublic = decode(input.receiverPublic);
  const receiverKey = await subtle.importKey(
    'jwk', receiverJwk(decode(input.receiverPrivate), receiverPublic),
    { name: 'ECDH', namedCurve: 'P-256' }, false, ['deriveBits']);
  const senderKey = await subtle.importKey('raw', senderPublic, { name: 'ECDH', namedCurve: 'P-256' }, false, []);
  const shared = await subtle.deriveBits({ name: 'ECDH', public: senderKey }, receiverKey, 256);
  const ikm = await (await hkdf(decode(input.auth), shared)).extract(createKeyInfo(receiverPublic, senderPublic), 32);
  const message = await hkdf(salt, ikm);
  const cek = await subtle.importKey('raw', await message.extract(createInfo('aes128gcm'), 16), 'AES-GCM', false, ['decrypt']);
  const nonce = await message.extract(createInfo('nonce'), 12);
  const padded = new Uint8Array(await subtle.decrypt({ name: 'AES-GCM', iv: nonce }, cek, record));
  // The last record: the content, the delimiter 0x02, then zeros.
  let end = padded.length - 1;
  while (end >= 0 && padded[end] === 0)
    --end;
  if (end < 0 || padded[end] !== 2)
    throw new Error('no last-record delimiter');
  return padded.subarray(0, end);
}

async function vapid(authorization) {
  const match = /^vapid t=([A-Za-z0-9_.-]+), ?k=([A-Za-z0-9_-]+)$/.exec(authorization || '');
  if (!match)
    throw new Error('Authorization is not "vapid t=JWT, k=KEY": ' + authorization);
  const [, jwt, k] = match;
  const parts = jwt.split('.');
  if (parts.length !== 3)
    throw new Error('the JWT has not three parts');
  const key = await subtle.importKey('raw', decode(k), { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
  const signatureValid = await subtle.verify(
    { name: 'ECDSA', hash: 'SHA-256' }, key, decode(parts[2]), Buffer.from(parts[0] + '.' + parts[1], 'ascii'));
  return {
    header: JSON.parse(decode(parts[0]).toString('utf8')),
    claims: JSON.parse(decode(parts[1]).toString('utf8')),
    key: k,
    signatureValid,
  };
}

try {
  const input = JSON.parse(readFileSync(0, 'utf8'));
  const result = { httpEce: encode(httpEce(input)), webCrypto: encode(await webCrypto(input)) };
  if (input.authorization !== undefined)
    result.vapid = await vapid(input.authorization);
  process.stdout.write(JSON.stringify(result) + '\n');
} catch (error) {
  process.stderr.write((error && error.message) + '\n');
  process.exitCode = 1;
}
