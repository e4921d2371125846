// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "subscriptionjson_p.h"

#include "base64url_p.h"
#include "opensslptr_p.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QUrl>

#include <openssl/err.h>
#include <openssl/obj_mac.h>

namespace Corvane::SubscriptionJson {

namespace {

// Base64url text is plain ASCII, so the Latin-1 conversion loses nothing.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(Base64Url::encode(bytes));
}

// A missing member arrives as an undefined value and fails the string test, so it is refused like
// a number would be. Characters beyond Latin-1 become '?' in the conversion, which is outside the
// alphabet decode() accepts. The decoded length is not checked here.
bool fromBase64Url(const QJsonValue &value, QByteArray *bytes)
{
    return value.isString() && Base64Url::decode(value.toString().toLatin1(), bytes);
}

} // namespace

// Checks nothing and encodes the keys as given. No expirationTime is written, which read() accepts
// as absent.
QJsonObject write(const QString &endpoint, const QByteArray &p256dh, const QByteArray &auth)
{
    return QJsonObject{
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), base64Url(p256dh)},
                                             {QStringLiteral("auth"), base64Url(auth)}}},
    };
}

// Returns the reason for refusal, or an empty string when the endpoint is acceptable; the other
// checks here follow the same convention.
QString endpointError(const QString &endpoint)
{
    if (endpoint.isEmpty())
        return QStringLiteral("the endpoint is empty");
    // Counted in UTF-8 bytes, not QChars: an "é" counts as two. Overlong text is turned away
    // before it is parsed as a URL.
    if (endpoint.toUtf8().size() > maxEndpointBytes)
        return QStringLiteral("the endpoint is longer than %1 bytes").arg(maxEndpointBytes);
    const QUrl url(endpoint);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("the endpoint is not an http or https URL");
    if (url.host().isEmpty())
        return QStringLiteral("the endpoint has no host");
    // Credentials in the URL would become an Authorization header of their own.
    if (!url.userInfo().isEmpty())
        return QStringLiteral("the endpoint carries user info");
    return {};
}

QString publicKeyError(QByteArrayView p256dh)
{
    // One marker byte 0x04 and two 32-byte coordinates make 65. The size test must come first,
    // since front() needs a view that is not empty.
    if (p256dh.size() != publicKeyBytes || p256dh.front() != '\x04')
        return QStringLiteral("p256dh is not a 65-byte uncompressed P-256 point");
    // If either allocation fails, point stays null and the key is reported as not on the curve.
    const EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const EcPointPtr point(group ? EC_POINT_new(group.get()) : nullptr);
    // oct2point refuses coordinates that do not lie on the curve.
    const bool onCurve = point
            && EC_POINT_oct2point(group.get(), point.get(),
                                  reinterpret_cast<const unsigned char *>(p256dh.data()),
                                  size_t(p256dh.size()), nullptr)
                    == 1;
    // A refused point leaves entries in the thread's OpenSSL error queue, where later code could
    // take them for its own failure.
    ERR_clear_error();
    return onCurve ? QString() : QStringLiteral("p256dh is not a point on P-256");
}

QString authSecretError(QByteArrayView auth)
{
    return auth.size() == authSecretBytes ? QString() : QStringLiteral("auth is not 16 bytes");
}

// Fields is written only on success and error only on failure; error may be null.
bool read(const QJsonObject &object, Fields *fields, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QJsonValue endpoint = object.value(QLatin1String("endpoint"));
    if (!endpoint.isString())
        return fail(QStringLiteral("the subscription has no endpoint string"));
    // Only the type is checked; the value is not passed on.
    const QJsonValue expiration = object.value(QLatin1String("expirationTime"));
    if (!expiration.isUndefined() && !expiration.isNull() && !expiration.isDouble())
        return fail(QStringLiteral("the subscription's expirationTime is neither null nor a number"));
    const QJsonValue keys = object.value(QLatin1String("keys"));
    Fields read;
    read.endpoint = endpoint.toString();
    // Without keys a subscription takes only messages without payload (RFC
    // 8030 §5), as npm web-push sends them; the sender decides what to allow.
    if (keys.isUndefined() || keys.isNull()) {
        // Both key fields stay empty here, so a caller can tell this case from a full
        // subscription.
        const QString reason = endpointError(read.endpoint);
        if (!reason.isEmpty())
            return fail(reason);
        *fields = read;
        return true;
    }
    if (!keys.isObject())
        return fail(QStringLiteral("the subscription's keys are not an object"));
    if (!fromBase64Url(keys.toObject().value(QLatin1String("p256dh")), &read.p256dh))
        return fail(QStringLiteral("the subscription's p256dh is not a base64url string"));
    if (!fromBase64Url(keys.toObject().value(QLatin1String("auth")), &read.auth))
        return fail(QStringLiteral("the subscription's auth is not a base64url string"));
    // All three checks run while the list is built; the first reason in this order is reported.
    for (const QString &reason : {endpointError(read.endpoint), publicKeyError(read.p256dh),
                                  authSecretError(read.auth)}) {
        if (!reason.isEmpty())
            return fail(reason);
    }
    *fields = read;
    return true;
}

bool read(QByteArrayView json, Fields *fields, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    // Text such as "[]" parses without error but is no object, hence the second test and its own
    // message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                    ? QStringLiteral("the subscription is not JSON: %1").arg(parseError.errorString())
                    : QStringLiteral("the subscription is not a JSON object");
        return false;
    }
    return read(document.object(), fields, error);
}

} // namespace Corvane::SubscriptionJson
