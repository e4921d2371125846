// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushregistrationbase.h"

#include "messagetext.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtQml/QQmlInfo>

namespace Corvane {

namespace {

// Presents one Connector to QML as properties, signals and invokable calls. Until
// componentComplete() runs there is no connector: getters answer with defaults or with what QML
// has set so far, setters keep their values in members, and the registration calls only warn.
// componentComplete() creates the connector under the service name set by then, connects its
// signals, applies the kept settings and announces what already differs from what QML could have
// read. From then on reads, writes and change signals go through m_connector, and whether that
// pointer is null tells the two phases apart.
QString base64Url(const QByteArray &bytes)
{
    // The URL alphabet without padding: the bytes FB FF become "-_8", where plain Base64 would
    // give "+/8=".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

PushRegistrationBase::PushRegistrationBase(QObject *parent)
    : QObject(parent)
{
}

PushRegistrationBase::~PushRegistrationBase() = default;

QString PushRegistrationBase::serviceName() const
{
    return m_serviceName;
}

void PushRegistrationBase::setServiceName(const QString &serviceName)
{
    // Compared first, so that assigning the current name again after completion returns without
    // the warning below.
    if (serviceName == m_serviceName)
        return;
    if (m_connector) {
        // The connector, its stored state and its registration belong to the first name.
        qmlWarning(this) << QStringLiteral("serviceName cannot change once the component is complete; "
                                           "it stays \"%1\"").arg(m_serviceName);
        return;
    }
    m_serviceName = serviceName;
    Q_EMIT serviceNameChanged();
}

PushRegistrationBase::State PushRegistrationBase::state() const
{
    // The cast holds because each State enumerator takes its value from the Connector::State one
    // of the same name; a state added there must be added here too.
    return m_connector ? static_cast<State>(m_connector->state()) : Unregistered;
}

QString PushRegistrationBase::endpoint() const
{
    return m_connector ? m_connector->endpoint() : QString();
}

QString PushRegistrationBase::vapidPublicKey() const
{
    if (m_connector)
        return m_connector->vapidPublicKey();
    // An unset key and a key set to "" read the same here, but componentComplete() tells them
    // apart and writes only the set one to the connector.
    return m_vapidPublicKey.value_or(QString());
}

void PushRegistrationBase::setVapidPublicKey(const QString &vapidPublicKey)
{
    if (m_connector) {
        m_connector->setVapidPublicKey(vapidPublicKey); // compares and notifies itself
        return;
    }
    // Kept even when equal to the default: a value set in QML wins over the stored one.
    const bool changed = vapidPublicKey != this->vapidPublicKey();
    m_vapidPublicKey = vapidPublicKey;
    if (changed)
        Q_EMIT vapidPublicKeyChanged();
}

bool PushRegistrationBase::vapidPublicKeyRequired() const
{
    if (m_connector)
        return m_connector->vapidPublicKeyRequired();
    return m_vapidPublicKeyRequired.value_or(false);
}

void PushRegistrationBase::setVapidPublicKeyRequired(bool required)
{
    if (m_connector) {
        m_connector->setVapidPublicKeyRequired(required);
        return;
    }
    // Worked out before the assignment, because the getter reads the member about to be written.
    // Setting false on an unset value emits nothing, yet the optional now holds false, and
    // componentComplete() writes it over a stored true.
    const bool changed = required != vapidPublicKeyRequired();
    m_vapidPublicKeyRequired = required;
    if (changed)
        Q_EMIT vapidPublicKeyRequiredChanged();
}

QString PushRegistrationBase::publicKey() const
{
    return m_connector ? base64Url(m_connector->contentEncryptionPublicKey()) : QString();
}

QString PushRegistrationBase::authSecret() const
{
    return m_connector ? base64Url(m_connector->contentEncryptionAuthSecret()) : QString();
}

// The map is also empty when the connector's JSON does not parse to an object.
QVariantMap PushRegistrationBase::subscription() const
{
    if (!m_connector)
        return QVariantMap();
    // The connector's own JSON, so that QML and C++ hand the same
    // subscription to a Web Push sender.
    return QJsonDocument::fromJson(m_connector->subscriptionJson()).object().toVariantMap();
}

QString PushRegistrationBase::registrationFailureReason() const
{
    return m_connector ? m_connector->registrationFailureReason() : QString();
}

void PushRegistrationBase::announceFailureReason()
{
    const QString reason = registrationFailureReason();
    if (reason == m_announcedFailureReason)
        return;
    m_announcedFailureReason = reason;
    Q_EMIT registrationFailureReasonChanged();
}

// Guards the invokable calls. An early call is dropped with a warning, not queued for later;
// method is the name as QML writes it, hence "register" from registerClient().
bool PushRegistrationBase::hasConnector(const char *method) const
{
    if (m_connector)
        return true;
    qmlWarning(this) << QStringLiteral("%1() before the component is complete is ignored")
                            .arg(QLatin1String(method));
    return false;
}

void PushRegistrationBase::registerClient(const QString &description)
{
    if (hasConnector("register"))
        m_connector->registerClient(description);
}

void PushRegistrationBase::unregister()
{
    if (hasConnector("unregister"))
        m_connector->unregisterClient();
}

void PushRegistrationBase::removeState()
{
    if (hasConnector("removeState"))
        m_connector->removeState();
}

void PushRegistrationBase::classBegin()
{
}

void PushRegistrationBase::componentComplete()
{
    m_connector = new Connector(m_serviceName, this);
    // The constructor may already have left Unregistered (no distributor, a
    // stored registration restarted, even answered): what it did before these
    // connections existed is announced below.
    // The reason first, so that a handler of the state finds bindings on
    // it up to date.
    connect(m_connector, &Connector::stateChanged, this, [this] {
        announceFailureReason();
        Q_EMIT stateChanged();
    });
    connect(m_connector, &Connector::endpointChanged, this, [this] {
        announceFailureReason();
        Q_EMIT endpointChanged();
        Q_EMIT subscriptionChanged();
    });
    connect(m_connector, &Connector::vapidPublicKeyChanged, this, &PushRegistrationBase::vapidPublicKeyChanged);
    connect(m_connector, &Connector::vapidPublicKeyRequiredChanged, this,
            &PushRegistrationBase::vapidPublicKeyRequiredChanged);
    connect(m_connector, &Connector::messageReceived, this, [this](const QByteArray &message) {
        Q_EMIT messageReceived(message, messageText(message));
    });

    // Settings from QML win over the stored ones, as if set right after construction.
    const QString storedKey = m_connector->vapidPublicKey();
    const bool storedRequired = m_connector->vapidPublicKeyRequired();
    if (m_vapidPublicKey)
        m_connector->setVapidPublicKey(*m_vapidPublicKey);
    else if (!storedKey.isEmpty())
        Q_EMIT vapidPublicKeyChanged();
    if (m_vapidPublicKeyRequired)
        m_connector->setVapidPublicKeyRequired(*m_vapidPublicKeyRequired);
    else if (storedRequired)
        Q_EMIT vapidPublicKeyRequiredChanged();

    if (m_connector->state() != Connector::Unregistered)
        Q_EMIT stateChanged();
    if (!m_connector->endpoint().isEmpty())
        Q_EMIT endpointChanged();
    Q_EMIT keysChanged();
    Q_EMIT subscriptionChanged();
}

} // namespace Corvane
