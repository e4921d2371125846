// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "contentencryption_p.h"
#include "eckey_p.h"
#include "opensslbytes_p.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <algorithm>

namespace Corvane {

KeyMaterial::AgreementCache::~AgreementCache()
{
    delete agreement.load(std::memory_order_relaxed);
}

const KeyMaterial::Agreement *KeyMaterial::agreement() const
{
    if (const Agreement *built = cache.agreement.load(std::memory_order_acquire))
        return built;
    // Loading the pair keeps OpenSSL's verdict on the bytes, and its error.
    EvpPkeyPtr keyPair = loadEcKey(publicKey, privateKey);
    if (!keyPair)
        return nullptr;
    auto fresh = std::make_unique<Agreement>(Agreement{
        std::move(keyPair),
        EcGroupPtr(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_X9_62_prime256v1)),
        BignumPtr(BN_secure_new()),
        EvpMdPtr(EVP_MD_fetch(nullptr, "SHA256", nullptr)),
        EvpCipherPtr(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr))});
    if (!fresh->group || !fresh->scalar || !fresh->sha256 || !fresh->gcm
        || !BN_bin2bn(bytes(privateKey), int(privateKey.size()), fresh->scalar.get())) {
        return nullptr;
    }
    BN_set_flags(fresh->scalar.get(), BN_FLG_CONSTTIME);
    Agreement *expected = nullptr;
    // Lock-free: a thread that loses the race uses the winner's.
    if (cache.agreement.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return expected;
}

EcPointPtr decodePoint(const KeyMaterial::Agreement &agreement, QByteArrayView publicBytes,
                       BN_CTX *context)
{
    // OpenSSL decides whether the octets encode a point of the curve (SEC 1 §2.3.4).
    EcPointPtr point(EC_POINT_new(agreement.group.get()));
    if (point
        && EC_POINT_oct2point(agreement.group.get(), point.get(), bytes(publicBytes),
                              size_t(publicBytes.size()), context) > 0) {
        return point;
    }
    return nullptr;
}

QByteArray agreeSecret(const KeyMaterial::Agreement &agreement, const EC_POINT *senderPoint,
                       BN_CTX *context)
{
    // The multiplication that ECDH is, on the point as decoded: P-256 has
    // cofactor 1, so a point of the curve needs no further check, and the
    // point at infinity fails when its coordinates are asked for.
    const EC_GROUP *group = agreement.group.get();
    const EcPointPtr shared(EC_POINT_new(group));
    QByteArray secret(32, Qt::Uninitialized);
    BN_CTX_start(context);
    BIGNUM *x = BN_CTX_get(context);
    const bool agreed = shared && x
            && EC_POINT_mul(group, shared.get(), nullptr, senderPoint, agreement.scalar.get(),
                            context) > 0
            && EC_POINT_get_affine_coordinates(group, shared.get(), x, nullptr, context) > 0
            && BN_bn2binpad(x, reinterpret_cast<unsigned char *>(secret.data()), 32) == 32;
    BN_CTX_end(context); // a secure context wipes what it handed out
    if (agreed)
        return secret;
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    return {};
}

HmacSha256::HmacSha256(const KeyMaterial::Agreement &agreement)
    : m_digest(agreement.sha256.get())
    , m_inner(EVP_MD_CTX_new())
    , m_outer(EVP_MD_CTX_new())
{
}

bool HmacSha256::operator()(QByteArrayView key, QByteArrayView data, unsigned char *out) const
{
    constexpr int BlockSize = 64; // SHA-256
    unsigned char block[BlockSize] = {};
    unsigned char innerHash[Sha256Size];
    unsigned int length = 0;
    bool done = m_inner && m_outer;
    // RFC 2104 §2: a key longer than the block is hashed first. The keys here
    // are 16 or 32 bytes; the branch keeps the function right for any key.
    if (done && key.size() > BlockSize) {
        done = EVP_DigestInit_ex(m_inner.get(), m_digest, nullptr) > 0
                && EVP_DigestUpdate(m_inner.get(), key.data(), size_t(key.size())) > 0
                && EVP_DigestFinal_ex(m_inner.get(), block, &length) > 0;
    } else if (done) {
        std::copy_n(key.data(), key.size(), block);
    }
    unsigned char pad[BlockSize];
    for (int i = 0; i < BlockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    // H(K ^ ipad || data), then H(K ^ opad || inner hash).
    done = done && EVP_DigestInit_ex(m_inner.get(), m_digest, nullptr) > 0
            && EVP_DigestUpdate(m_inner.get(), pad, BlockSize) > 0
            && EVP_DigestUpdate(m_inner.get(), bytes(data), size_t(data.size())) > 0
            && EVP_DigestFinal_ex(m_inner.get(), innerHash, &length) > 0;
    for (int i = 0; i < BlockSize; ++i)
        pad[i] = block[i] ^ 0x5c;
    done = done && EVP_DigestInit_ex(m_outer.get(), m_digest, nullptr) > 0
            && EVP_DigestUpdate(m_outer.get(), pad, BlockSize) > 0
            && EVP_DigestUpdate(m_outer.get(), innerHash, Sha256Size) > 0
            && EVP_DigestFinal_ex(m_outer.get(), out, &length) > 0 && length == Sha256Size;
    OPENSSL_cleanse(block, sizeof(block));
    OPENSSL_cleanse(pad, sizeof(pad));
    OPENSSL_cleanse(innerHash, sizeof(innerHash));
    return done;
}

} // namespace Corvane
