// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The published keys of RFC 8291 Appendix A, in hex: the receiver keys the
// fuzz targets decrypt with, and the sender's key pair and salt their seed
// messages are encrypted with, so that an input always makes the same bytes.
// Test keys, no one's secrets.

#ifndef CORVANE_RFC8291KEYS_H
#define CORVANE_RFC8291KEYS_H

namespace Corvane::Fuzzing::Rfc8291 {

constexpr char receiverPublicKey[] =
    "042571b2becdfde360551aaf1ed0f4cd366c11cebe555f89bcb7b186a53339173168ece2ebe018597bd30479b86e3c8f8eced577ca59187e9246990db682008b0e";
constexpr char receiverPrivateKey[] = "ab5757a70dd4a53e553a6bbf71ffefea2874ec07a6b379e3c48f895a02dc33de";
constexpr char authSecret[] = "05305932a1c7eabe13b6cec9fda48882";
constexpr char senderPublicKey[] =
    "04fe33f4ab0dea71914db55823f73b54948f41306d920732dbb9a59a53286482200e597a7b7bc260ba1c227998580992e93973002f3012a28ae8f06bbb78e5ec0f";
constexpr char senderPrivateKey[] = "c9f58f89813e9f8e872e71f42aa64e1757c9254dcc62b72ddc010bb4043ea11c";
constexpr char salt[] = "0c6bfaadad67958803092d454676f397";

} // namespace Corvane::Fuzzing::Rfc8291

#endif
