// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_DECRYPTOR_P_H
#define CORVANE_DECRYPTOR_P_H

#include "opensslptr_p.h"

#include <atomic>

namespace Corvane {

struct KeyMaterial;

// Key material as decryption uses it, loaded into OpenSSL once: loading the
// pair and building the curve cost about half a key agreement, and the bytes
// never change. It also owns the objects one message works in,
// so that a message allocates little of its own. A decryptor serves one
// message at a time (see BorrowedDecryptor).
//
// Between messages those objects keep the last message's secrets (the shared
// point, the derived keys). They give nothing that the private scalar beside
// them does not, and they are wiped with it when the key material goes.
struct Decryptor
{
    EcGroupPtr group;       // P-256
    BignumPtr scalar;       // the private scalar, constant-time: OpenSSL's only copy
    EvpMacCtxPtr authMac;   // HMAC-SHA-256 keyed with auth_secret, restored for each message
    EvpMacCtxPtr mac;       // HMAC-SHA-256 for the keys each message brings
    EvpCipherCtxPtr cipher; // AES-128-GCM, given its key and nonce per message
    BnCtxPtr bignums;       // temporaries of the point arithmetic, wiped when freed
    EcPointPtr senderPoint;
    EcPointPtr sharedPoint;
};

// Where a key material keeps its idle decryptor; deletes it at the end.
struct DecryptorSlot
{
    std::atomic<Decryptor *> idle{nullptr};
    DecryptorSlot() = default;
    DecryptorSlot(const DecryptorSlot &) = delete;
    DecryptorSlot &operator=(const DecryptorSlot &) = delete;
    ~DecryptorSlot();
};

// A decryptor of the material for the time of one message: the idle one, or,
// when there is none (the first message, or another thread holds it), one
// loaded afresh. Lock-free: of two handed back at once, one is kept.
class BorrowedDecryptor
{
public:
    explicit BorrowedDecryptor(const KeyMaterial &material);
    ~BorrowedDecryptor();
    BorrowedDecryptor(const BorrowedDecryptor &) = delete;
    BorrowedDecryptor &operator=(const BorrowedDecryptor &) = delete;

    // Null, the OpenSSL error left queued, when the own key pair does not
    // load; the next message then tries again, so each gets its report.
    Decryptor *get() const { return m_decryptor; }

private:
    DecryptorSlot &m_slot;
    Decryptor *m_decryptor;
};

} // namespace Corvane

#endif
