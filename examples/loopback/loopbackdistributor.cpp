// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "loopbackdistributor.h"

#include "clock.h"
#include "distributorcore.h"
#include "logging.h"
#include "receivercalls.h"

#include <QtCore/QTimer>

using namespace Corvane::Loopback;
using namespace Qt::StringLiterals;

namespace CorvaneLoopback {

namespace {

// How long a message sent to the application may wait for its acknowledgement.
constexpr int acknowledgementWaitMs = 5000;

void reportFailedCall(const char *call, const QString &error)
{
    qWarning("MessageReceiver.%s failed: %s", call, qPrintable(error));
}

} // namespace

LoopbackDistributor::LoopbackDistributor(const QString &storePath, const QString &legacyPath,
                                         const QString &application, QObject *parent)
    : QObject(parent)
    , m_storePath(storePath)
    , m_legacyPath(legacyPath)
    , m_application(application)
{
}

LoopbackDistributor::~LoopbackDistributor() = default;

bool LoopbackDistributor::listen(quint16 port, QString *error)
{
    if (m_core) {
        *error = u"the loopback distributor listens already"_s;
        return false;
    }
    auto store = RegistrationStore::open(m_storePath, RegistrationStore::Access::Exclusive,
                                         LegacyFile{m_legacyPath, m_application}, Clock::now(), error);
    auto state = store ? store->load(error) : std::nullopt;
    if (!state)
        return false;
    DistributorCore::Options options;
    // Each start takes the port it is given: the endpoints reach the
    // application when its connectors register again.
    options.keepsPort = false;
    auto core = std::make_unique<DistributorCore>(std::move(store), std::move(*state), options,
                                                   static_cast<ConnectorRoad *>(this));
    if (!core->listen(port, error))
        return false;
    m_core = std::move(core);
    connect(m_core.get(), &DistributorCore::finished, this, &LoopbackDistributor::stopped);
    return true;
}

void LoopbackDistributor::stopAccepting()
{
    if (m_core)
        m_core->finish();
}

void LoopbackDistributor::registerToken(const QString &token, const QString &vapidPublicKey)
{
    if (!m_core)
        return;
    QString problem;
    const auto arguments = checkRegisterArguments({m_application, token, QString(), vapidPublicKey}, &problem);
    if (!arguments) {
        qCInfo(lcDistributor, "registration from the Java side refused: %s", qPrintable(problem));
        return registrationFailed(token, u"INTERNAL_ERROR"_s);
    }
    switch (m_core->registerConnector(*arguments, 2)) {
    case DistributorCore::RegisterOutcome::Succeeded:
        return m_core->announce(token);
    case DistributorCore::RegisterOutcome::VapidRequired:
        return registrationFailed(token, u"VAPID_REQUIRED"_s);
    case DistributorCore::RegisterOutcome::LimitReached:
        return registrationFailed(token, u"ACTION_REQUIRED"_s);
    case DistributorCore::RegisterOutcome::InternalError:
        return registrationFailed(token, u"INTERNAL_ERROR"_s);
    }
}

void LoopbackDistributor::unregisterToken(const QString &token)
{
    if (!m_core)
        return;
    // The library waits for the answer to end its command, also for a token
    // that is not registered here.
    if (!m_core->registration(token)) {
        QString error;
        if (!ReceiverCalls::unregistered(token, &error))
            reportFailedCall("unregistered", error);
        return;
    }
    m_core->unregisterConnector(token);
}

void LoopbackDistributor::acknowledge(const QString &token, const QString &messageId)
{
    if (m_core)
        m_core->acknowledge(token, messageId);
}

void LoopbackDistributor::registrationFailed(const QString &token, const QString &reason)
{
    QString error;
    if (!ReceiverCalls::registrationFailed(token, reason, &error))
        reportFailedCall("registrationFailed", error);
}

void LoopbackDistributor::newEndpoint(const Registration &registration, const QString &endpoint)
{
    QString error;
    if (!ReceiverCalls::newEndpoint(registration.token, endpoint, &error))
        reportFailedCall("newEndpoint", error);
}

void LoopbackDistributor::unregistered(const Registration &registration)
{
    QString error;
    if (!ReceiverCalls::unregistered(registration.token, &error))
        reportFailedCall("unregistered", error);
}

// A broadcast has no answer: the Java side acknowledges the message with a
// broadcast of its own once the library took it, from its own threads, and
// that ends the call (acknowledge()). A message nobody acknowledges in time
// stays kept, to be sent again.
ConnectorRoad::Sent LoopbackDistributor::message(const Registration &registration, const KeptMessage &message)
{
    QString error;
    if (!ReceiverCalls::message(registration.token, message.body, message.id, &error)) {
        reportFailedCall("message", error);
        return Sent::Failed;
    }
    QTimer::singleShot(acknowledgementWaitMs, this, [this, token = registration.token, id = message.id] {
        if (m_core)
            m_core->messageCallEnded(token, id);
    });
    return Sent::Awaiting;
}

} // namespace CorvaneLoopback
