// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorservice.h"

#include "distributoradaptor.h"
#include "callerprocess.h"
#include "logging.h"
#include "dbusarguments.h"
#include "distributorcore.h"
#include "protocolrules_p.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Answers Register and Unregister calls from the bus in both protocol versions. Each entry point
// turns its own argument form into an optional value and a problem text; two shared helpers then
// refuse bad arguments, check that the sender owns the service name, and only after that change
// anything in DistributorCore. Who is calling comes from QDBusContext, so these methods work only
// while a D-Bus call is being handled.
const QString objectPath = u"/org/unifiedpush/Distributor"_s;
const QString succeeded = u"REGISTRATION_SUCCEEDED"_s;
const QString failed = u"REGISTRATION_FAILED"_s;
const QString internalError = u"INTERNAL_ERROR"_s;

} // namespace

DistributorService::DistributorService(DistributorCore *distributor, const QString &busName, QObject *parent)
    : QObject(parent)
    , m_distributor(distributor)
    , m_busName(busName)
{
    // No pointer is kept: the adaptors are children of this object, which is where ExportAdaptors
    // looks for them and what deletes them.
    new Distributor2Adaptor(this);
    new Distributor1Adaptor(this);
}

bool DistributorService::publish(QDBusConnection bus, QString *error)
{
    if (!bus.isConnected()) {
        *error = u"no session bus: %1"_s.arg(bus.lastError().message());
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        *error = u"cannot serve %1 on the session bus"_s.arg(objectPath);
        return false;
    }
    // Taken after the object is in place, since a client may call as soon as the name appears.
    // DontQueueService makes a taken name fail at once instead of waiting for its owner to leave.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        *error = reply.isValid() ? u"%1 is taken: another distributor runs under it on this bus"_s.arg(m_busName)
                                 : u"cannot take %1: %2"_s.arg(m_busName, reply.error().message());
        return false;
    }
    return true;
}

QVariantMap DistributorService::Register(const QVariantMap &args)
{
    QString problem;
    const auto arguments = parseRegisterArguments(args, &problem);
    const QString reason = registerConnector(arguments, problem, 2);
    // An empty reason also proves that `arguments` holds a value, as registerConnector() gives a
    // reason whenever it does not; the token is read below on that ground.
    if (!reason.isEmpty())
        return {{u"success"_s, failed}, {u"reason"_s, reason}};
    // NewEndpoint must follow the answer, so the answer goes out first.
    setDelayedReply(true);
    connection().send(message().createReply(QVariant(QVariantMap{{u"success"_s, succeeded}})));
    m_distributor->announce(arguments->token);
    // Never sent: after setDelayedReply() QtDBus leaves the answer to the reply sent above.
    return {};
}

QString DistributorService::Register(const QString &serviceName, const QString &token, const QString &description,
                                     QString &registrationResultReason)
{
    QString problem;
    // The empty fourth field is the VAPID key, which the version 1 call has no argument for.
    const auto arguments = checkRegisterArguments({serviceName, token, description, QString()}, &problem);
    registrationResultReason = registerConnector(arguments, problem, 1);
    if (!registrationResultReason.isEmpty())
        return failed;
    setDelayedReply(true);
    // Both outputs in the order of the signature: the result, then the reason, which is empty on
    // success.
    connection().send(message().createReply(QList<QVariant>{succeeded, QString()}));
    m_distributor->announce(arguments->token);
    return {};
}

void DistributorService::Unregister(const QVariantMap &args)
{
    QString problem;
    const auto token = parseUnregisterArguments(args, &problem);
    unregisterConnector(token, problem, 2);
}

void DistributorService::Unregister(const QString &token)
{
    const bool valid = ProtocolRules::isToken(token);
    // The problem text is built for a valid token too, but is read only when the optional is
    // empty.
    unregisterConnector(valid ? std::optional<QString>(token) : std::nullopt,
                        u"token is empty or over %1 bytes"_s.arg(ProtocolRules::maxTokenBytes), 1);
}

QString DistributorService::registerConnector(const std::optional<RegisterArguments> &arguments,
                                              const QString &problem, int protocolVersion)
{
    const QString sender = message().service();
    // The details go to the log alone; the application learns no more than INTERNAL_ERROR.
    if (!arguments) {
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: %s", protocolVersion,
                  qUtf8Printable(sender), qUtf8Printable(problem));
        return internalError;
    }
    if (!callerOwns(arguments->service)) {
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: it does not own %s", protocolVersion,
                  qUtf8Printable(sender), qUtf8Printable(arguments->service));
        return internalError;
    }
    // The sender is the unique connection name. The process is text such as "1234@567890" for
    // process 1234 started at tick 567890, so several connections of one process share it.
    const DistributorCore::Caller caller{sender, callerProcess(connection(), sender)};
    switch (m_distributor->registerConnector(*arguments, protocolVersion, caller)) {
    case DistributorCore::RegisterOutcome::Succeeded:
        return QString();
    case DistributorCore::RegisterOutcome::VapidRequired:
        return u"VAPID_REQUIRED"_s;
    case DistributorCore::RegisterOutcome::LimitReached:
        return u"ACTION_REQUIRED"_s; // the protocol's answer for a registration limit
    case DistributorCore::RegisterOutcome::InternalError:
        break;
    }
    return internalError;
}

void DistributorService::unregisterConnector(const std::optional<QString> &token, const QString &problem,
                                             int protocolVersion)
{
    const QString sender = message().service();
    if (!token) {
        qCWarning(lcDistributor, "Unregister (Distributor%d) from %s ignored: %s", protocolVersion,
                  qUtf8Printable(sender), qUtf8Printable(problem));
        return;
    }
    // The call names only a token, so the service to check the sender against comes from the
    // stored registration. An unknown token, such as one already unregistered, ends here with a
    // log line.
    const Registration *registration = m_distributor->registration(*token);
    if (!registration) {
        qCInfo(lcDistributor, "Unregister (Distributor%d) from %s ignored: no such registration", protocolVersion,
               qUtf8Printable(sender));
        return;
    }
    if (!callerOwns(registration->service)) {
        qCWarning(lcDistributor, "Unregister (Distributor%d) from %s ignored: it does not own %s", protocolVersion,
                  qUtf8Printable(sender), qUtf8Printable(registration->service));
        return;
    }
    m_distributor->unregisterConnector(*token);
}

bool DistributorService::callerOwns(const QString &service) const
{
    // The bus daemon answers this itself, at once; it never waits on an application.
    const QDBusReply<QString> owner = connection().interface()->serviceOwner(service);
    return owner.isValid() && owner.value() == message().service();
}

} // namespace Corvane::Loopback
