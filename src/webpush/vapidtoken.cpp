// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "vapidtoken_p.h"

#include "base64url_p.h"
#include "vapidkeypair_p.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <openssl/err.h>

#include <algorithm>

namespace Corvane::Vapid {

namespace {

// Builds the VAPID authorization value for a push service and caches it per origin. On a miss,
// authorization() has signJwt() gather the claims, signClaims() signs them and rawSignature()
// brings the signature into JWS form. Failures come back as an empty array and are not cached, so
// the next call tries again. The cache looks at the audience alone: keys and subject must stay the
// same until clear() is called.
constexpr int scalarSize = 32;

// OpenSSL signs ECDSA as a DER SEQUENCE of two INTEGERs; JWS wants the two
// numbers as fixed-size big-endian halves (RFC 7518 §3.4).
QByteArray rawSignature(const unsigned char *der, size_t size)
{
    const EcdsaSigPtr signature(d2i_ECDSA_SIG(nullptr, &der, long(size)));
    if (!signature)
        return {};
    QByteArray raw(2 * scalarSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    // DER integers vary in length: a 31-byte number gains a leading zero here, and the sign byte
    // of a 33-byte one disappears. A number that does not fit 32 bytes gives -1 and an empty
    // result.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, scalarSize) != scalarSize
        || BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + scalarSize, scalarSize) != scalarSize)
        return {};
    return raw;
}

} // namespace

QString audience(const QUrl &endpoint)
{
    const QString scheme = endpoint.scheme();
    // QUrl reports -1 for a URL without a port, so for other schemes the reset below changes
    // nothing. With https, port 443 is dropped and 8443 stays, so both spellings of an origin
    // share one audience and one cache entry.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QUrl origin = endpoint.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                    | QUrl::RemoveFragment);
    if (origin.port() == defaultPort)
        origin.setPort(-1);
    return origin.toString(QUrl::FullyEncoded);
}

bool isSubject(const QString &subject)
{
    const QUrl url(subject, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("mailto")) {
        const QString address = url.path();
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        // Something must stand on both sides of the "@": "a@b" passes with at = 1 and size 3,
        // while "@b" (at = 0) and "a@" (1 < 1) fail.
        return at > 0 && at < address.size() - 1;
    }
    return url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QByteArray signJwt(const VapidKeyPair &keys, const QString &audience, qint64 expiry, const QString &subject)
{
    QJsonObject claims{{QStringLiteral("aud"), audience}, {QStringLiteral("exp"), expiry}};
    // The claim is optional, so an empty subject is left out instead of being signed as an empty
    // string.
    if (!subject.isEmpty())
        claims.insert(QStringLiteral("sub"), subject);
    return signClaims(keys, claims);
}

QByteArray signClaims(const VapidKeyPair &keys, const QJsonObject &claims)
{
    const EVP_PKEY *key = VapidKeyPairPrivate::key(keys);
    if (!key)
        return {};
    static const QByteArray header = Base64Url::encode(R"({"typ":"JWT","alg":"ES256"})");
    const QByteArray signingInput =
            header + '.' + Base64Url::encode(QJsonDocument(claims).toJson(QJsonDocument::Compact));

    const EvpMdCtxPtr context(EVP_MD_CTX_new());
    // A P-256 ECDSA signature in DER is at most 72 bytes.
    unsigned char der[80];
    // Goes in as the room in der and comes back as the bytes written, which differ from one
    // signature to the next.
    size_t length = sizeof(der);
    // The cast is needed because OpenSSL takes a non-const key even for signing.
    if (!context
        || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, const_cast<EVP_PKEY *>(key),
                                 nullptr)
                != 1
        || EVP_DigestSign(context.get(), der, &length, reinterpret_cast<const unsigned char *>(signingInput.constData()),
                          size_t(signingInput.size()))
                != 1) {
        ERR_clear_error();
        return {};
    }
    const QByteArray signature = rawSignature(der, length);
    if (signature.isEmpty())
        return {};
    return signingInput + '.' + Base64Url::encode(signature);
}

QByteArray TokenCache::authorization(const VapidKeyPair &keys, const QString &subject, const QString &audience,
                                     qint64 nowSeconds, qint64 lifetimeSeconds)
{
    const auto found = m_tokens.constFind(audience);
    if (found != m_tokens.cend() && nowSeconds < found->renewal)
        return found->header;

    const qint64 expiry = nowSeconds + lifetimeSeconds;
    const QByteArray jwt = signJwt(keys, audience, expiry, subject);
    if (jwt.isEmpty())
        return {};
    // Renewing a known audience overwrites its entry and needs no room. Clearing everything costs
    // no more than signing again. As signing comes first, a failed signature evicts nothing.
    if (m_tokens.size() >= maxEntries && !m_tokens.contains(audience)) {
        m_tokens.removeIf([nowSeconds](const auto &entry) { return entry.value().expiry <= nowSeconds; });
        if (m_tokens.size() >= maxEntries)
            m_tokens.clear();
    }
    Token token;
    token.header = "vapid t=" + jwt + ", k=" + keys.publicKey().toLatin1();
    token.expiry = expiry;
    // A lifetime of 43200 s has a quarter of 10800 s, capped at 3600, so the token is renewed
    // after 39600 s; one of 600 s is renewed after 450 s.
    token.renewal = expiry - std::min<qint64>(lifetimeSeconds / 4, 3600);
    m_tokens.insert(audience, token);
    return token.header;
}

} // namespace Corvane::Vapid
