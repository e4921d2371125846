// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "vapidsigner.h"

#include "opensslptr_p.h"

#include <QtCore/QJsonDocument>

#include <openssl/core_names.h>
#include <openssl/ec.h>

namespace Corvane::Testing {

namespace {

// Bytes in each half of a signature, and in each coordinate of a P-256 point.
constexpr int ScalarSize = 32;
// The prefix byte 4 and two coordinates: 1 + 2 * 32.
constexpr size_t PointSize = 65;

struct MdContextDeleter
{
    void operator()(EVP_MD_CTX *context) const noexcept { EVP_MD_CTX_free(context); }
};
struct EcdsaSignatureDeleter
{
    void operator()(ECDSA_SIG *signature) const noexcept { ECDSA_SIG_free(signature); }
};

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// OpenSSL signs ECDSA as a DER SEQUENCE of two INTEGERs; JWS wants the two
// numbers as fixed-size big-endian halves.
QByteArray rawSignature(const QByteArray &der)
{
    // d2i_ECDSA_SIG() advances the pointer it is given, so it gets a separate variable.
    const auto *input = reinterpret_cast<const unsigned char *>(der.constData());
    const std::unique_ptr<ECDSA_SIG, EcdsaSignatureDeleter> signature(
        d2i_ECDSA_SIG(nullptr, &input, long(der.size())));
    if (!signature)
        return {};
    QByteArray raw(2 * ScalarSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    // DER drops leading zero bytes, so a number may take only 31 bytes there. BN_bn2binpad() pads
    // it on the left to 32, which keeps the second half at offset 32, and returns -1 if a number
    // does not fit.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, ScalarSize) != ScalarSize
        || BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + ScalarSize, ScalarSize) != ScalarSize)
        return {};
    return raw;
}

} // namespace

struct VapidSigner::Key
{
    EvpPkeyPtr pkey;
};

VapidSigner::VapidSigner()
    : m_key(std::make_unique<Key>())
{
    // A failure leaves the pointer null, which isValid() reports; the constructor itself gives no
    // sign of it.
    m_key->pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// Defaulted here and not in the header, because unique_ptr needs the complete Key to destroy it.
VapidSigner::~VapidSigner() = default;
VapidSigner::VapidSigner(VapidSigner &&) noexcept = default;
VapidSigner &VapidSigner::operator=(VapidSigner &&) noexcept = default;

bool VapidSigner::isValid() const
{
    // m_key is null in a signer that was moved from, pkey when key generation failed.
    return m_key && m_key->pkey;
}

QString VapidSigner::publicKey() const
{
    if (!isValid())
        return {};
    QByteArray point(PointSize, Qt::Uninitialized);
    size_t length = 0;
    // The length is checked too, since a compressed point would fill only 33 bytes and leave the
    // rest of the buffer uninitialized.
    if (EVP_PKEY_get_octet_string_param(m_key->pkey.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char *>(point.data()),
                                        size_t(point.size()), &length) != 1
        || length != PointSize)
        return {};
    return QString::fromLatin1(base64Url(point));
}

QByteArray VapidSigner::jwt(const QJsonObject &claims) const
{
    if (!isValid())
        return {};
    const QByteArray header = R"({"typ":"JWT","alg":"ES256"})";
    // The signature covers this encoded text, so the same bytes have to be returned in front of
    // it.
    const QByteArray signingInput =
        base64Url(header) + '.' + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));

    const std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    size_t length = 0;
    // Without an output buffer, EVP_DigestSign() only reports the largest size the signature can
    // have.
    if (!context
        || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key->pkey.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char *>(signingInput.constData()),
                          size_t(signingInput.size())) != 1)
        return {};
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &length,
                       reinterpret_cast<const unsigned char *>(signingInput.constData()),
                       size_t(signingInput.size())) != 1)
        return {};
    // The DER length varies with the two numbers. The second call sets the actual length, and the
    // unused tail is cut off.
    der.truncate(qsizetype(length));
    const QByteArray signature = rawSignature(der);
    if (signature.isEmpty())
        return {};
    return signingInput + '.' + base64Url(signature);
}

QByteArray VapidSigner::authorization(const QJsonObject &claims, const QString &key) const
{
    const QByteArray token = jwt(claims);
    if (token.isEmpty())
        return {};
    // The key is not compared with the signing key, which lets a caller pair a token with another
    // signer's k.
    return "vapid t=" + token + ", k=" + key.toLatin1();
}

} // namespace Corvane::Testing
