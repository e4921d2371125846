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

// What the QML tests reach as the singleton Control, the same on every road:
// the distributor stand-in of the road (the Java one, or the test distributor
// on a private bus), a Web Push sender, and the C++ Connector inside a
// PushRegistration, read through its own getters. The road's answers may
// arrive later, in the event loop: the tests wait for what they cause.
class TestControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString road READ road CONSTANT)

public:
    using QObject::QObject;

    // "jvm" or "dbus".
    virtual QString road() const = 0;

    // A fresh start: no stored state, no calls recorded, a distributor there
    // that accepts registrations and leaves the answers to the test.
    Q_INVOKABLE virtual void reset();
    // The register and unregister calls the distributor got, in order, as
    // register("token", "description", "VAPID key or empty") and unregister("token").
    Q_INVOKABLE virtual QStringList registrations() const = 0;
    Q_INVOKABLE QString lastToken() const;
    // The process's Corvane::Distributors, as C++ sees it: available,
    // current, chosen and forced.
    Q_INVOKABLE QVariantMap distributors() const;

    // The distributor's answers to the connector that registered token.
    Q_INVOKABLE virtual void newEndpoint(const QString &token, const QString &endpoint) = 0;
    Q_INVOKABLE virtual void unregistered(const QString &token) = 0;
    // From the next registration on, it fails with reason instead.
    Q_INVOKABLE virtual void failRegistrations(const QString &reason) = 0;
    // From the next registration on, it is accepted and the answer left to
    // the test again, as after reset().
    Q_INVOKABLE virtual void acceptRegistrations() = 0;
    // Encrypts plaintext for the keys of the registration's connector and
    // delivers it to token as the distributor does.
    Q_INVOKABLE void push(const QString &token, QObject *registration, const QByteArray &plaintext);

    // The connector's own getters: endpoint, state, vapidPublicKey,
    // vapidPublicKeyRequired, registrationFailureReason, and the keys as hex. Empty when registration
    // holds no connector.
    Q_INVOKABLE QVariantMap connectorOf(QObject *registration) const;
    // Strict base64url without padding to hex; "" for anything else.
    Q_INVOKABLE QString base64UrlToHex(const QString &text) const;
    Q_INVOKABLE QString hex(const QByteArray &bytes) const;
    Q_INVOKABLE QByteArray utf8(const QString &text) const;

    // Faults of the road's own, seen since the last call: "" when there were none.
    Q_INVOKABLE virtual QString takeRoadWarnings() { return QString(); }

protected:
    virtual void deliver(const QString &token, const QByteArray &body) = 0;
};

// Runs the tst_*.qml files beside this one with Qt Quick Test as name, control as
// the singleton Control; the module is imported from the build tree.
int runQuickTests(int argc, char **argv, const char *name, TestControl *control);

// Offscreen, with the software scene graph, unless the caller chose otherwise.
void useHeadlessDisplay();

} // namespace Corvane::Testing

#endif
