#include "contentencryption_p.h"

#include <QtCore/QDebug>

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>

namespace Corvane {

KeyMaterial::AgreementCache::~AgreementCache()
{
    delete agreement.load(std::memory_order_relaxed);
}

const KeyMaterial::Agreement *KeyMaterial::agreement() const
{
    if (const Agreement *built = cache.agreement.load(std::memory_order_acquire))
        return built;
    // Loading the pair keeps OpenSSL's verdict on the bytes, and its warning.
    EvpPkeyPtr keyPair = loadEcKey(publicKey, privateKey);
    if (!keyPair)
        return nullptr;
    const EvpMacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    auto fresh = std::make_unique<Agreement>(Agreement{
        std::move(keyPair),
        EcGroupPtr(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_X9_62_prime256v1)),
        BignumPtr(BN_secure_new()),
        EvpMacCtxPtr(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr), // keeps its own reference
        EvpCipherPtr(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr))});
    char digest[] = "SHA256";
    const OSSL_PARAM hmacParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!fresh->group || !fresh->scalar || !fresh->hmac || !fresh->gcm
        || !BN_bin2bn(bytes(privateKey), int(privateKey.size()), fresh->scalar.get())
        || EVP_MAC_CTX_set_params(fresh->hmac.get(), hmacParams) <= 0) {
        qWarning("%s", takeOpenSslError().text);
        return nullptr;
    }
    BN_set_flags(fresh->scalar.get(), BN_FLG_CONSTTIME);
    Agreement *expected = nullptr;
    // Lock-free: a thread that loses the race uses the winner's.
    if (cache.agreement.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return expected;
}

EcPointPtr decodePoint(const KeyMaterial::Agreement &agreement, QByteArrayView publicBytes)
{
    // OpenSSL decides whether the octets encode a point of the curve (SEC 1 §2.3.4).
    EcPointPtr point(EC_POINT_new(agreement.group.get()));
    if (point
        && EC_POINT_oct2point(agreement.group.get(), point.get(), bytes(publicBytes),
                              size_t(publicBytes.size()), nullptr) > 0) {
        return point;
    }
    qWarning("%s", takeOpenSslError().text);
    return nullptr;
}

QByteArray agreeSecret(const KeyMaterial::Agreement &agreement, const EC_POINT *senderPoint)
{
    // The multiplication that ECDH is, on the point as decoded: P-256 has
    // cofactor 1, so a point of the curve needs no further check, and the
    // point at infinity fails when its coordinates are asked for.
    const EC_GROUP *group = agreement.group.get();
    const BnCtxPtr context(BN_CTX_secure_new());
    const EcPointPtr shared(EC_POINT_new(group));
    const BignumPtr x(BN_secure_new());
    QByteArray secret(32, Qt::Uninitialized);
    if (context && shared && x
        && EC_POINT_mul(group, shared.get(), nullptr, senderPoint, agreement.scalar.get(),
                        context.get()) > 0
        && EC_POINT_get_affine_coordinates(group, shared.get(), x.get(), nullptr, context.get()) > 0
        && BN_bn2binpad(x.get(), reinterpret_cast<unsigned char *>(secret.data()), 32) == 32) {
        return secret;
    }
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    qWarning("%s", takeOpenSslError().text);
    return {};
}

HmacSha256::HmacSha256(const KeyMaterial::Agreement &agreement)
    : m_context(EVP_MAC_CTX_dup(agreement.hmac.get()))
{
}

bool HmacSha256::operator()(QByteArrayView key, QByteArrayView data, unsigned char *out) const
{
    size_t length = 0;
    // EVP_MAC_init with a key starts afresh; the context wipes keys when freed.
    return m_context
            && EVP_MAC_init(m_context.get(), bytes(key), size_t(key.size()), nullptr) > 0
            && EVP_MAC_update(m_context.get(), bytes(data), size_t(data.size())) > 0
            && EVP_MAC_final(m_context.get(), out, &length, Sha256Size) > 0
            && length == Sha256Size;
}

} // namespace Corvane
