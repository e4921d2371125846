// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_QML_PUSHREGISTRATIONBASE_H
#define CORVANE_QML_PUSHREGISTRATIONBASE_H

#include <Corvane/connector.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvane {

/*
    The C++ half of the QML type PushRegistration (PushRegistration.qml adds
    register(), a name C++ cannot give a method). It owns one Connector, made
    when the component is complete so that every property set in QML is known
    by then; its properties and signals are the connector's, with the keys as
    base64url text for a QML application to hand on. The connector is its one
    Connector child, which is how Corvane.SelfTest's PushSelfTest finds it.
*/
class PushRegistrationBase : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString serviceName READ serviceName WRITE setServiceName NOTIFY serviceNameChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY endpointChanged)
    Q_PROPERTY(QString vapidPublicKey READ vapidPublicKey WRITE setVapidPublicKey NOTIFY vapidPublicKeyChanged)
    Q_PROPERTY(bool vapidPublicKeyRequired READ vapidPublicKeyRequired WRITE setVapidPublicKeyRequired
                   NOTIFY vapidPublicKeyRequiredChanged)
    Q_PROPERTY(QString publicKey READ publicKey NOTIFY keysChanged)
    Q_PROPERTY(QString authSecret READ authSecret NOTIFY keysChanged)
    Q_PROPERTY(QVariantMap subscription READ subscription NOTIFY subscriptionChanged)
    Q_PROPERTY(QString registrationFailureReason READ registrationFailureReason
                   NOTIFY registrationFailureReasonChanged)

public:
    // Connector::State by name and value, so that QML reads PushRegistration.Registered.
    enum State {
        Unregistered = Connector::Unregistered,
        Registering = Connector::Registering,
        Registered = Connector::Registered,
        NoDistributor = Connector::NoDistributor,
        Error = Connector::Error
    };
    Q_ENUM(State)

    explicit PushRegistrationBase(QObject *parent = nullptr);
    ~PushRegistrationBase() override;

    QString serviceName() const;
    void setServiceName(const QString &serviceName);

    State state() const;
    QString endpoint() const;

    QString vapidPublicKey() const;
    void setVapidPublicKey(const QString &vapidPublicKey);
    bool vapidPublicKeyRequired() const;
    void setVapidPublicKeyRequired(bool required);

    QString publicKey() const;
    QString authSecret() const;
    QVariantMap subscription() const;
    QString registrationFailureReason() const;

    Q_INVOKABLE void registerClient(const QString &description);
    Q_INVOKABLE void unregister();
    Q_INVOKABLE void removeState();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void serviceNameChanged();
    void stateChanged();
    void endpointChanged();
    void vapidPublicKeyChanged();
    void vapidPublicKeyRequiredChanged();
    void keysChanged();
    void subscriptionChanged();
    void registrationFailureReasonChanged();
    // message: the bytes, an ArrayBuffer in QML; text: the same bytes as
    // UTF-8 text, or "" when they are not valid UTF-8.
    void messageReceived(const QByteArray &message, const QString &text);

private:
    bool hasConnector(const char *method) const;
    // The connector's reason has no signal of its own; it changes when a
    // registration fails or succeeds, which the state shows (all but a
    // second failure while in Error): told when it differs from the one
    // told last.
    void announceFailureReason();

    QString m_serviceName;
    // Set in QML before the connector exists; applied to it once it does.
    std::optional<QString> m_vapidPublicKey;
    std::optional<bool> m_vapidPublicKeyRequired;
    Connector *m_connector = nullptr;
    QString m_announcedFailureReason;

    Q_DISABLE_COPY(PushRegistrationBase)
};

} // namespace Corvane

#endif
