// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "loopbackdistributor.h"

#include "logging.h"

#include <QtCore/QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// A message whose sender named no TTL, or a longer one, is kept this long.
constexpr qint64 maxTtlSeconds = 28 * 24 * 3600;
// What a stop waits at most for applications to answer Message calls.
constexpr int finishGraceMs = 5000;

} // namespace

// The stored state becomes two hash tables here: registrations by token for the D-Bus side, and
// tokens by endpoint secret for pushes, which name their target by the secret. Later changes have
// to keep both in step. The push server gets two callbacks, one telling whether a secret has a
// subscription and with which key, the other taking each message, while ConnectorCalls reports
// acknowledgements by signal. m_storedPort is the port on file, which listen() compares with the
// one the server really got.
LoopbackDistributor::LoopbackDistributor(RegistrationStore store, StoredState state, bool requireVapid,
                                         const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_requireVapid(requireVapid)
    , m_storedPort(state.port)
    , m_calls(bus)
{
    for (Registration &registration : state.registrations) {
        // The secret is indexed while the registration is still whole, before the next line gives
        // it up with std::move.
        m_tokenBySecret.insert(registration.secret, registration.token);
        m_registrations.insert(registration.token, std::move(registration));
    }
    m_server.setSubscriptionLookup([this](const QString &secret) -> std::optional<Subscription> {
        const auto token = m_tokenBySecret.constFind(secret);
        // The empty optional says that no such subscription exists; a registration without a VAPID
        // key still yields a Subscription.
        if (token == m_tokenBySecret.constEnd())
            return std::nullopt;
        return Subscription{PushServer::decodeVapidKey(m_registrations.value(*token).vapidKey)};
    });
    m_server.setMessageHandler([this](const PushMessage &message) { return handOver(message); });
    connect(&m_calls, &ConnectorCalls::acknowledged, this, &LoopbackDistributor::acknowledge);
}

bool LoopbackDistributor::listen(quint16 port, QString *error)
{
    // A nonzero argument wins over the stored port. With 40000 stored, listen(0) asks for 40000
    // and, having got it, returns without writing, while listen(41000) goes on to save 41000 and
    // to announce the new endpoints.
    const quint16 wanted = port ? port : m_storedPort;
    if (!m_server.listen(wanted)) {
        *error = m_server.errorString();
        return false;
    }
    if (m_server.port() == m_storedPort)
        return true;
    // Every endpoint changed with the port: the file says so first, then
    // each application hears of its new endpoint.
    const quint16 previous = m_storedPort;
    m_storedPort = m_server.port();
    if (!save()) {
        *error = u"cannot keep the port %1 with the registrations"_s.arg(m_server.port());
        return false;
    }
    // A previous port of 0 means that none was on file, so there is no earlier endpoint to replace
    // and nobody is called.
    if (previous != 0) {
        qCInfo(lcDistributor, "port changed from %u to %u: new endpoints for %d registrations",
               previous, m_server.port(), registrationCount());
        for (const Registration &registration : std::as_const(m_registrations))
            m_calls.newEndpoint(registration, endpoint(registration));
    }
    return true;
}

qint64 LoopbackDistributor::keptBytes() const
{
    // Added up afresh from the message bodies at each call, so no counter has to follow appends,
    // acknowledgements and expiry. Ids and other fields are not counted.
    qint64 bytes = 0;
    for (const Registration &registration : m_registrations) {
        for (const KeptMessage &message : registration.kept)
            bytes += message.body.size();
    }
    return bytes;
}

// The pointer leads into the hash and holds only until m_registrations next changes; nullptr means
// that the token is unknown.
const Registration *LoopbackDistributor::registration(const QString &token) const
{
    const auto found = m_registrations.constFind(token);
    return found == m_registrations.constEnd() ? nullptr : &*found;
}

// The checks change nothing, so a refusal leaves the state as it was. A known token of the same
// service is a renewal: it keeps its secret, and with it its endpoint, as well as its kept
// messages, while description, key and protocol version are replaced.
LoopbackDistributor::RegisterOutcome LoopbackDistributor::registerConnector(const RegisterArguments &arguments,
                                                                            int protocolVersion)
{
    if (m_requireVapid && arguments.vapidKey.isEmpty()) {
        qCInfo(lcDistributor, "registration of %s refused: VAPID_REQUIRED", qUtf8Printable(arguments.service));
        return RegisterOutcome::VapidRequired;
    }
    // An empty key means a registration without VAPID and passes here; only a key that was given
    // and does not decode is refused.
    if (!arguments.vapidKey.isEmpty() && PushServer::decodeVapidKey(arguments.vapidKey).isEmpty()) {
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: vapid is not a point on P-256",
                  protocolVersion, qUtf8Printable(arguments.service));
        return RegisterOutcome::InternalError;
    }
    const auto known = m_registrations.find(arguments.token);
    if (known != m_registrations.end() && known->service != arguments.service) {
        // Tokens are the connectors' own; another application's is never taken over.
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: its token belongs to another application",
                  protocolVersion, qUtf8Printable(arguments.service));
        return RegisterOutcome::InternalError;
    }

    const bool isNew = known == m_registrations.end();
    // Only new tokens are held against the limits: an application with 16 registrations is refused
    // a 17th but can still renew those it has.
    if (isNew) {
        const auto ofService = std::count_if(m_registrations.cbegin(), m_registrations.cend(),
                                             [&](const Registration &r) { return r.service == arguments.service; });
        if (ofService >= maxRegistrationsPerService || m_registrations.size() >= maxRegistrations) {
            qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: %s", protocolVersion,
                      qUtf8Printable(arguments.service),
                      ofService >= maxRegistrationsPerService ? "it has as many registrations as one application may"
                                                              : "the distributor holds as many registrations as it may");
            return RegisterOutcome::LimitReached;
        }
    }
    Registration updated = isNew ? Registration() : *known;
    if (isNew) {
        updated.token = arguments.token;
        updated.service = arguments.service;
        updated.secret = PushServer::newUrlToken();
    }
    updated.description = arguments.description;
    updated.vapidKey = arguments.vapidKey;
    updated.protocolVersion = protocolVersion;

    // Copied before the insert, which overwrites the entry that known points at; without the copy
    // a failed save could not be undone.
    const auto previous = isNew ? std::optional<Registration>() : std::optional<Registration>(*known);
    m_registrations.insert(updated.token, updated);
    m_tokenBySecret.insert(updated.secret, updated.token);
    if (!save()) {
        // The answer must not promise what the file does not hold.
        if (previous) {
            // A renewal leaves the secret as it was, so m_tokenBySecret needs no undoing in this
            // branch.
            m_registrations.insert(previous->token, *previous);
        } else {
            m_registrations.remove(updated.token);
            m_tokenBySecret.remove(updated.secret);
        }
        return RegisterOutcome::InternalError;
    }
    qCInfo(lcDistributor, "%s %s (Distributor%d%s)", isNew ? "registered" : "registered again",
           qUtf8Printable(updated.service), protocolVersion, updated.vapidKey.isEmpty() ? "" : ", VAPID");
    return RegisterOutcome::Succeeded;
}

void LoopbackDistributor::announce(const QString &token)
{
    const auto found = m_registrations.find(token);
    if (found == m_registrations.end())
        return;
    m_calls.newEndpoint(*found, endpoint(*found));
    // Expired messages go before the loop below, so that none of them is sent, and the file is
    // rewritten only if the count fell.
    const qsizetype before = found->kept.size();
    dropExpired(*found);
    if (found->kept.size() != before)
        save();
    for (const KeptMessage &message : std::as_const(found->kept))
        m_calls.message(*found, message);
    if (!found->kept.isEmpty())
        qCInfo(lcDistributor, "%lld kept messages sent again to %s", qlonglong(found->kept.size()),
               qUtf8Printable(found->service));
}

void LoopbackDistributor::unregisterConnector(const QString &token)
{
    const auto found = m_registrations.find(token);
    if (found == m_registrations.end())
        return;
    // A copy, because erase destroys the entry while the secret, the log line and the Unregistered
    // call still need its fields.
    const Registration removed = *found;
    m_registrations.erase(found);
    m_tokenBySecret.remove(removed.secret);
    save();
    qCInfo(lcDistributor, "unregistered %s, %lld kept messages dropped", qUtf8Printable(removed.service),
           qlonglong(removed.kept.size()));
    m_calls.unregistered(removed);
}

// Answers one push, and the order matters. Expired messages of this registration leave before its
// limit is tested, so that they take no room in it, and the new message is saved before the
// application is called and the sender is told that it is kept. An unknown secret gives 404, a
// reached limit 429 and a failed save 500.
HandOver LoopbackDistributor::handOver(const PushMessage &message)
{
    const auto token = m_tokenBySecret.constFind(message.urlToken);
    const auto found = token == m_tokenBySecret.constEnd() ? m_registrations.end() : m_registrations.find(*token);
    if (found == m_registrations.end())
        return HandOver::refused(404, u"no such subscription"_s);
    dropExpired(*found);
    if (found->kept.size() >= Registration::maxKeptMessages) {
        qCWarning(lcDistributor, "push to %s refused: %lld messages wait for acknowledgement",
                  qUtf8Printable(found->service), qlonglong(found->kept.size()));
        return HandOver::refused(429, u"too many messages wait for the application already"_s);
    }
    // The new body is part of the sum: a total of exactly 16777216 bytes is still taken, one byte
    // more is not.
    if (keptBytes() + message.body.size() > maxKeptBytes) {
        qCWarning(lcDistributor, "push to %s refused: the distributor holds as many message bytes as it may",
                  qUtf8Printable(found->service));
        return HandOver::refused(429, u"too many messages wait for applications already"_s);
    }

    // No TTL gives 28 * 24 * 3600 = 2419200 seconds, and so does a TTL of 3000000; a negative one
    // becomes 0. With 0 the message expires as soon as it is built, yet it is still sent below,
    // and the next dropExpired() removes it if no acknowledgement did.
    const qint64 ttl = qBound<qint64>(0, message.ttl.value_or(maxTtlSeconds), maxTtlSeconds);
    // The push server's id, so that the sender's Location and the
    // application's acknowledgement name the same message.
    const KeptMessage kept{message.id, message.body, QDateTime::currentDateTimeUtc().addSecs(ttl)};
    found->kept.append(kept);
    if (!save()) {
        // The message that failed to save is the last in the list, so this brings memory back in
        // line with the file, and the application is not called for it.
        found->kept.removeLast();
        return HandOver::refused(500, u"the message could not be stored"_s);
    }
    qCInfo(lcDistributor, "message %s of %lld bytes for %s, kept up to %llds", qUtf8Printable(kept.id),
           qlonglong(kept.body.size()), qUtf8Printable(found->service), qlonglong(ttl));
    m_calls.message(*found, kept);
    return HandOver::kept(ttl);
}

void LoopbackDistributor::acknowledge(const QString &token, const QString &id)
{
    const auto found = m_registrations.find(token);
    if (found == m_registrations.end())
        return;
    const qsizetype removed = found->kept.removeIf([&id](const KeptMessage &message) { return message.id == id; });
    // A repeated acknowledgement, or one for a message that has expired and been dropped, matches
    // nothing and causes no write.
    if (removed == 0)
        return;
    qCInfo(lcDistributor, "message %s acknowledged by %s", qUtf8Printable(id), qUtf8Printable(found->service));
    // During a stop the write is left to endFinish(), which saves once for all answers that came
    // in.
    if (!m_finishing)
        save();
}

// Changes memory only; announce() saves afterwards if something went. An expired message still on
// file is caught by the same test after a restart. One clock reading serves the whole list, and a
// message that expires exactly now is dropped.
void LoopbackDistributor::dropExpired(Registration &registration)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qsizetype dropped = registration.kept.removeIf([&now](const KeptMessage &message) {
        return message.expires <= now;
    });
    if (dropped)
        qCInfo(lcDistributor, "%lld kept messages for %s expired", qlonglong(dropped),
               qUtf8Printable(registration.service));
}

// Writes the complete state, not just the change. The reason of a failure is logged here, so
// callers need only act on the result.
bool LoopbackDistributor::save()
{
    StoredState state;
    state.port = m_storedPort;
    state.registrations.reserve(m_registrations.size());
    for (const Registration &registration : std::as_const(m_registrations))
        state.registrations.append(registration);
    QString error;
    if (!m_store.save(state, &error)) {
        qCWarning(lcDistributor, "%s", qUtf8Printable(error));
        return false;
    }
    return true;
}

QString LoopbackDistributor::endpoint(const Registration &registration) const
{
    return m_server.endpoint(registration.secret);
}

void LoopbackDistributor::finish()
{
    // A second stop request ends here; it would otherwise start another timer and connect the
    // handlers again.
    if (m_finishing)
        return;
    m_finishing = true;
    qCInfo(lcDistributor, "stopping: no new pushes taken");
    // The timer starts before the server is told to stop, so the 5000 ms also cover pushes that
    // are still being received.
    QTimer::singleShot(finishGraceMs, this, [this] {
        if (m_calls.pendingMessages())
            qCInfo(lcDistributor, "%d Message calls unanswered: their messages stay kept",
                   m_calls.pendingMessages());
        endFinish();
    });
    // Pushes being received are answered and handed over first, then the
    // answers to the Message calls out are awaited.
    connect(&m_server, &PushServer::stopped, this, [this] {
        if (m_calls.pendingMessages() == 0)
            endFinish();
        else
            connect(&m_calls, &ConnectorCalls::pendingMessagesAnswered, this, &LoopbackDistributor::endFinish);
    });
    // Comes last, so that a stopped signal emitted from within this call already finds its
    // handler.
    m_server.stopAccepting();
}

// Reached from the timer, from the stopped handler or from the last Message answer; whichever
// comes first does the work and the others return. The save carries the acknowledgements that
// acknowledge() left unwritten, and finished() follows it, so that a listener may end the process.
void LoopbackDistributor::endFinish()
{
    if (m_finished)
        return;
    m_finished = true;
    save();
    qCInfo(lcDistributor, "stopped, %d registrations saved", registrationCount());
    Q_EMIT finished();
}

} // namespace Corvane::Loopback
