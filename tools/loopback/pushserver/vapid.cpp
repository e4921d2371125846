// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "vapid_p.h"

#include "opensslptr_p.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <openssl/core_names.h>
#include <openssl/ec.h>

namespace Corvane::Loopback {

namespace {

// Decides whether the Authorization field of a push request was signed with the key its
// subscription was registered with. checkVapid splits the field into a token and a key, decodes
// the token's three parts, then compares the key, verifies the signature through OpenSSL and tests
// the claims, stopping at the first failure. A null result from decodeBase64Url means bad input,
// while an empty one that is not null was decoded, so callers test isNull().
constexpr qint64 maxLifetimeSeconds = 24 * 60 * 60; // RFC 8292 §2
constexpr int pointSize = 65;
constexpr int scalarSize = 32;

struct EcdsaSignatureDeleter
{
    void operator()(ECDSA_SIG *signature) const noexcept { ECDSA_SIG_free(signature); }
};
using EcdsaSignaturePtr = std::unique_ptr<ECDSA_SIG, EcdsaSignatureDeleter>;

VapidVerdict unauthorized(const QString &reason)
{
    return {401, reason};
}

VapidVerdict forbidden(const QString &reason)
{
    return {403, reason};
}

// EVP_PKEY_fromdata decodes the point, and so refuses one off the curve.
EvpPkeyPtr publicKey(const QByteArray &point)
{
    // The builder keeps only a pointer to the bytes of point until OSSL_PARAM_BLD_to_param copies
    // them, so point must stay unchanged up to that call.
    const OsslParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                            size_t(point.size()))
            != 1)
        return nullptr;
    const OsslParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return EvpPkeyPtr(key);
}

// RFC 7515 §3.4: a JWS ES256 signature is R || S, 32 bytes each; OpenSSL
// verifies the DER form.
QByteArray derSignature(const QByteArray &raw)
{
    // BN_bin2bn below reads 64 bytes whatever the array holds, so any other length, such as a
    // 70-byte DER signature, has to stop here.
    if (raw.size() != 2 * scalarSize)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    BignumPtr r(BN_bin2bn(bytes, scalarSize, nullptr));
    BignumPtr s(BN_bin2bn(bytes + scalarSize, scalarSize, nullptr));
    EcdsaSignaturePtr signature(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes r and s over only when it succeeds. On failure they still belong to
    // their smart pointers, which is why release() comes after this test and not inside the call.
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1)
        return {};
    // The signature owns them now.
    r.release();
    s.release();
    // The first call only measures. The length varies because DER integers are signed and minimal:
    // when R and S both have their top bit set, each needs a zero byte in front, giving 2 + (2 +
    // 33) + (2 + 33) = 72 bytes.
    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    // i2d_ECDSA_SIG moves the pointer it is given past the bytes it wrote, so it gets this copy
    // and der keeps its start.
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_ECDSA_SIG(signature.get(), &out) != length)
        return {};
    return der;
}

bool verifies(const QByteArray &point, const QByteArray &signingInput, const QByteArray &rawSignature)
{
    const QByteArray der = derSignature(rawSignature);
    const EvpPkeyPtr key = publicKey(point);
    const EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (der.isEmpty() || !key || !context
        || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // EVP_DigestVerify can return a negative value for an error as well as 0 for a mismatch, so
    // the result is compared with 1 and not used as a truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(der.constData()),
                            size_t(der.size()),
                            reinterpret_cast<const unsigned char *>(signingInput.constData()),
                            size_t(signingInput.size()))
        == 1;
}

// A JWT part that must be a base64url JSON object; empty when it is not one.
bool jsonPart(const QByteArray &part, QJsonObject *object)
{
    const QByteArray json = decodeBase64Url(part);
    if (json.isNull())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QByteArray decodeBase64Url(const QByteArray &text)
{
    // The base64 alphabet's '+' and '/' are not base64url.
    if (text.contains('+') || text.contains('/'))
        return {};
    const auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return {};
    return result.decoded.isNull() ? QByteArray("") : result.decoded;
}

QByteArray checkedVapidPoint(const QByteArray &point)
{
    if (point.size() != pointSize || point.at(0) != '\x04' || !publicKey(point))
        return {};
    return point;
}

VapidVerdict checkVapid(const QByteArray &authorization, const QByteArray &registeredPoint,
                        const QString &audience, qint64 nowSeconds)
{
    if (authorization.isNull())
        return unauthorized(
            QStringLiteral("No Authorization header; this subscription requires vapid t=<JWT>, k=<key>"));
    const QByteArray credentials = authorization.trimmed();
    const qsizetype space = credentials.indexOf(' ');
    if (space < 0 || credentials.left(space).toLower() != "vapid")
        return unauthorized(QStringLiteral("Authorization is not of the vapid scheme"));

    QByteArray token;
    QByteArray key;
    for (const QByteArray &parameter : credentials.mid(space + 1).split(',')) {
        // Splitting at the first '=' leaves padding in the value: " k=QUI=" gives the name k and
        // the value QUI=. Unknown names are passed over, and a repeated t or k replaces the
        // earlier one.
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0)
            return unauthorized(QStringLiteral("Authorization parameter without a value"));
        const QByteArray name = parameter.left(equals).trimmed().toLower();
        const QByteArray value = unquoted(parameter.mid(equals + 1).trimmed());
        if (name == "t")
            token = value;
        else if (name == "k")
            key = value;
    }
    if (token.isEmpty() || key.isEmpty())
        return unauthorized(QStringLiteral("vapid Authorization needs both t and k"));
    const QByteArray keyBytes = decodeBase64Url(key);
    if (keyBytes.isNull())
        return unauthorized(QStringLiteral("vapid k is not base64url"));

    const QList<QByteArray> jws = token.split('.');
    if (jws.size() != 3)
        return unauthorized(QStringLiteral("vapid t is not a JWT in JWS compact form"));
    QJsonObject header;
    QJsonObject claims;
    if (!jsonPart(jws.at(0), &header))
        return unauthorized(QStringLiteral("The JWT header is not base64url JSON"));
    if (!jsonPart(jws.at(1), &claims))
        return unauthorized(QStringLiteral("The JWT claims are not base64url JSON"));
    const QByteArray signature = decodeBase64Url(jws.at(2));
    if (signature.isNull())
        return unauthorized(QStringLiteral("The JWT signature is not base64url"));

    // From here on the credentials are readable, so refusals change from 401 to 403. Decoded bytes
    // are compared, so padding in k makes no difference.
    if (keyBytes != registeredPoint)
        return forbidden(QStringLiteral("vapid k is not the key this subscription was registered with"));
    if (header.value(QLatin1String("alg")) != QLatin1String("ES256"))
        return forbidden(QStringLiteral("The JWT is not signed with ES256"));
    // The signature covers the two encoded parts and the dot exactly as received; rebuilding them
    // from the parsed JSON could change bytes. The exp and aud claims are read only after this has
    // passed.
    if (!verifies(registeredPoint, jws.at(0) + '.' + jws.at(1), signature))
        return forbidden(QStringLiteral("The JWT signature does not verify with the registered key"));
    const QJsonValue exp = claims.value(QLatin1String("exp"));
    if (!exp.isDouble())
        return forbidden(QStringLiteral("The JWT has no numeric exp claim"));
    // Compared as numbers, without rounding: a fractional or huge exp is not
    // brought into range.
    if (exp.toDouble() <= double(nowSeconds))
        return forbidden(QStringLiteral("The JWT has expired"));
    // With nowSeconds at 1000 the limit is 1000 + 86400 = 87400: an exp of 1000 has expired,
    // 1000.5 and 87400 pass, and 87400.5 is too far ahead.
    if (exp.toDouble() > double(nowSeconds + maxLifetimeSeconds))
        return forbidden(QStringLiteral("The JWT expires more than 24 hours from now"));
    // The match is exact text against a JSON string, so a trailing slash or an array of audiences
    // is refused.
    if (claims.value(QLatin1String("aud")) != audience)
        return forbidden(QStringLiteral("The JWT aud is not %1").arg(audience));
    return {};
}

} // namespace Corvane::Loopback
