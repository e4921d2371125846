// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "decryptor_p.h"

#include "contentencryption_p.h"
#include "eckey_p.h"
#include "opensslbytes_p.h"

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>

#include <memory>

namespace Corvane {

namespace {

std::unique_ptr<Decryptor> loadDecryptor(const KeyMaterial &material)
{
    // Loading the pair gives OpenSSL's verdict on the bytes, and its error.
    // The key is not kept: the scalar below is the one copy OpenSSL holds.
    if (!loadEcKey(material.publicKey, material.privateKey))
        return nullptr;
    const EvpMacPtr hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    const EvpCipherPtr gcm(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr));
    auto decryptor = std::make_unique<Decryptor>();
    Decryptor &d = *decryptor;
    d.group.reset(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_X9_62_prime256v1));
    d.scalar.reset(BN_secure_new());
    d.authMac.reset(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
    d.cipher.reset(EVP_CIPHER_CTX_new());
    d.bignums.reset(BN_CTX_secure_new());
    char digest[] = "SHA256";
    const OSSL_PARAM macParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // RFC 8291 §3.3: auth_secret keys the first HMAC of every message; its
    // key schedule is made here, once.
    if (!d.group || !d.scalar || !d.authMac || !d.cipher || !d.bignums || !gcm
        || !BN_bin2bn(bytes(material.privateKey), int(material.privateKey.size()), d.scalar.get())
        || EVP_MAC_init(d.authMac.get(), bytes(material.authSecret), size_t(material.authSecret.size()),
                        macParams) <= 0
        || EVP_DecryptInit_ex(d.cipher.get(), gcm.get(), nullptr, nullptr, nullptr) <= 0) {
        return nullptr;
    }
    BN_set_flags(d.scalar.get(), BN_FLG_CONSTTIME);
    // A copy carries the digest; each message gives it keys of its own.
    d.mac.reset(EVP_MAC_CTX_dup(d.authMac.get()));
    d.senderPoint.reset(EC_POINT_new(d.group.get()));
    d.sharedPoint.reset(EC_POINT_new(d.group.get()));
    if (!d.mac || !d.senderPoint || !d.sharedPoint)
        return nullptr;
    return decryptor;
}

} // namespace

DecryptorSlot::~DecryptorSlot()
{
    delete idle.load(std::memory_order_relaxed);
}

BorrowedDecryptor::BorrowedDecryptor(const KeyMaterial &material)
    : m_slot(material.decryptors)
    , m_decryptor(m_slot.idle.exchange(nullptr, std::memory_order_acquire))
{
    if (!m_decryptor)
        m_decryptor = loadDecryptor(material).release();
}

BorrowedDecryptor::~BorrowedDecryptor()
{
    if (!m_decryptor)
        return;
    Decryptor *expected = nullptr;
    if (!m_slot.idle.compare_exchange_strong(expected, m_decryptor, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        delete m_decryptor; // another message handed its decryptor back first
    }
}

} // namespace Corvane
