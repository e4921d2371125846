// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_QML_TESTCONTROL_H
#define CORVANE_TESTS_QML_TESTCONTROL_H

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

namespace Corvane::Testing {

// What the QML tests reach as the singleton Control: the Java stand-in of the
// distributor, the receiver natives, a Web Push sender, and the C++ Connector
// inside a PushRegistration, read through its own getters.
class TestControl : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A fresh start: no stored state, no calls recorded, no distributor selected.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setSelected(const QString &name);
    // The calls made on the stand-in, as DistributorControl::describe() writes them.
    Q_INVOKABLE QStringList calls() const;
    Q_INVOKABLE QString lastToken() const;

    Q_INVOKABLE void newEndpoint(const QString &token, const QString &endpoint);
    Q_INVOKABLE void registrationFailed(const QString &token, const QString &reason);
    Q_INVOKABLE void unregistered(const QString &token);
    // Encrypts plaintext for the keys of the registration's connector and hands
    // it to the "message" native under token.
    Q_INVOKABLE void push(const QString &token, QObject *registration, const QByteArray &plaintext);

    // The connector's own getters: endpoint, state, vapidPublicKey, and the
    // keys as hex. Empty when registration holds no connector.
    Q_INVOKABLE QVariantMap connectorOf(QObject *registration) const;
    // Strict base64url without padding to hex; "" for anything else.
    Q_INVOKABLE QString base64UrlToHex(const QString &text) const;
    Q_INVOKABLE QString hex(const QByteArray &bytes) const;
    Q_INVOKABLE QByteArray utf8(const QString &text) const;

    // JNI check warnings since the last call; "" when there were none.
    Q_INVOKABLE QString takeJniWarnings() const;
};

} // namespace Corvane::Testing

#endif
