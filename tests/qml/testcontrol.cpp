// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testcontrol.h"

#include "../connector/javareceiver.h"
#include "distributorcontrol.h"
#include "jvmtestmain.h"
#include "webpushencryptor.h"

#include <Corvane/connector.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

namespace Corvane::Testing {

namespace {

Connector *connectorIn(QObject *registration)
{
    return registration ? registration->findChild<Connector *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void TestControl::reset()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    DistributorControl::reset();
}

void TestControl::setSelected(const QString &name)
{
    DistributorControl::setSelected(name);
}

QStringList TestControl::calls() const
{
    return DistributorControl::describe(DistributorControl::calls());
}

QString TestControl::lastToken() const
{
    return DistributorControl::lastToken();
}

void TestControl::newEndpoint(const QString &token, const QString &endpoint)
{
    JavaReceiver::newEndpoint(token, endpoint);
}

void TestControl::registrationFailed(const QString &token, const QString &reason)
{
    JavaReceiver::registrationFailed(token, reason);
}

void TestControl::unregistered(const QString &token)
{
    JavaReceiver::unregistered(token);
}

void TestControl::push(const QString &token, QObject *registration, const QByteArray &plaintext)
{
    Connector *connector = connectorIn(registration);
    if (!connector) {
        qWarning("push: the registration holds no connector");
        return;
    }
    const QByteArray body = encryptWebPush(plaintext, connector->contentEncryptionPublicKey(),
                                           connector->contentEncryptionAuthSecret());
    if (body.isEmpty()) {
        qWarning("push: the message could not be encrypted");
        return;
    }
    JavaReceiver::message(token, body, QStringLiteral("id-1"));
}

QVariantMap TestControl::connectorOf(QObject *registration) const
{
    const Connector *connector = connectorIn(registration);
    if (!connector)
        return {};
    return {
        {QStringLiteral("endpoint"), connector->endpoint()},
        {QStringLiteral("state"), int(connector->state())},
        {QStringLiteral("vapidPublicKey"), connector->vapidPublicKey()},
        {QStringLiteral("vapidPublicKeyRequired"), connector->vapidPublicKeyRequired()},
        {QStringLiteral("publicKeyHex"), hex(connector->contentEncryptionPublicKey())},
        {QStringLiteral("authSecretHex"), hex(connector->contentEncryptionAuthSecret())},
    };
}

QString TestControl::base64UrlToHex(const QString &text) const
{
    // Base64UrlEncoding alone still takes '+', '/' and '=' in Qt's decoder, so
    // the alphabet is checked first.
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!alphabet.match(text).hasMatch())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? hex(*decoded) : QString();
}

QString TestControl::hex(const QByteArray &bytes) const
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray TestControl::utf8(const QString &text) const
{
    return text.toUtf8();
}

QString TestControl::takeJniWarnings() const
{
    return takeJniWarningReport();
}

} // namespace Corvane::Testing
