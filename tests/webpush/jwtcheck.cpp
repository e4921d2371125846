// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jwtcheck.h"

#include "messageencryption_p.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include <openssl/err.h>

namespace Corvane::Testing {

namespace {

// Verifies a compact JWT step by step: it splits it at the dots, compares the header, rebuilds a
// DER signature from the raw one and has OpenSSL check it over the first two parts. The claims are
// parsed only after that succeeds. Taking the Authorization value apart is a separate step that
// yields the JWT and key to check. Base64url that does not decode becomes empty bytes, which for a
// JWT part ends in an empty result.
QByteArray decoded(const QByteArray &part)
{
    const auto result = QByteArray::fromBase64Encoding(
            part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

} // namespace

QJsonObject verifiedClaims(const QByteArray &jwt, const QByteArray &publicKey)
{
    const QList<QByteArray> parts = jwt.split('.');
    if (parts.size() != 3)
        return {};
    const QJsonObject header = QJsonDocument::fromJson(decoded(parts.at(0))).object();
    if (header != QJsonObject{{QStringLiteral("typ"), QStringLiteral("JWT")}, {QStringLiteral("alg"), QStringLiteral("ES256")}})
        return {};
    // An ES256 signature in a JWT is r and s, 32 bytes each. Other lengths are turned away before
    // the fixed offsets below are read.
    const QByteArray raw = decoded(parts.at(2));
    if (raw.size() != 64)
        return {};
    const EcdsaSigPtr signature(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()), 32, nullptr);
    BIGNUM *s = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()) + 32, 32, nullptr);
    // On success the signature owns r and s, so they are not freed separately.
    if (!signature || ECDSA_SIG_set0(signature.get(), r, s) != 1)
        return {};
    // EVP_DigestVerify takes ECDSA signatures in DER. With a null pointer i2d_ECDSA_SIG allocates
    // the buffer itself, so it is copied and then released with OPENSSL_free.
    unsigned char *der = nullptr;
    const int derSize = i2d_ECDSA_SIG(signature.get(), &der);
    const QByteArray derSignature(reinterpret_cast<const char *>(der), derSize);
    OPENSSL_free(der);
    const EvpPkeyPtr key = MessageEncryption::loadPublicKey(publicKey);
    const EvpMdCtxPtr context(EVP_MD_CTX_new());
    const QByteArray signingInput = parts.at(0) + '.' + parts.at(1);
    const bool verified = key && context
            && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
            && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(derSignature.constData()),
                                size_t(derSignature.size()),
                                reinterpret_cast<const unsigned char *>(signingInput.constData()),
                                size_t(signingInput.size()))
                    == 1;
    // A failed check leaves entries in the thread's OpenSSL error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    return verified ? QJsonDocument::fromJson(decoded(parts.at(1))).object() : QJsonObject();
}

bool splitVapidAuthorization(const QByteArray &header, QByteArray *jwt, QByteArray *key)
{
    // Only the JWT may contain dots, and "=" padding fits neither value.
    static const QRegularExpression shape(QStringLiteral("^vapid t=([A-Za-z0-9_.-]+), k=([A-Za-z0-9_-]+)$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return false;
    *jwt = match.captured(1).toLatin1();
    *key = decoded(match.captured(2).toLatin1());
    return true;
}

} // namespace Corvane::Testing
