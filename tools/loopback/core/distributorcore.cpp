// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorcore.h"

#include "clock.h"
#include "logging.h"

#include <QtCore/QAbstractEventDispatcher>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace Corvane::Loopback::Limits;

namespace Corvane::Loopback {

namespace {

// A message whose sender named no TTL, or a longer one, is kept this long.
constexpr qint64 maxTtlSeconds = 28 * 24 * 3600;
// What a stop waits at most for applications to answer Message calls.
constexpr int finishGraceMs = 5000;
// Expired messages and registrations are looked for this often, and at start.
constexpr int sweepIntervalMs = 3600 * 1000;
// An unregistration that could not be stored is tried again after the
// first delay, then after twice as long each time, up to the last.
constexpr int firstUnregisterRetryMs = 500;
constexpr int lastUnregisterRetryMs = 30000;
constexpr int maxCommitDelayMs = 5;

} // namespace

// Rebuilds the lookup tables and byte counts from the stored state, then connects the server and
// the timers. Restored entries have no caller set, so they count towards their application but
// towards no connection or process until they register again.
DistributorCore::DistributorCore(std::unique_ptr<RegistrationStore> store, StoredState state, Options options,
                                 ConnectorRoad *road, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_options(std::move(options))
    , m_road(road)
    , m_storedPort(state.port)
{
    for (Registration &registration : state.registrations) {
        Entry entry;
        // Summed while the messages are still in state, as the registration is moved out of it
        // below.
        for (const KeptMessage &message : std::as_const(registration.kept))
            entry.keptBytes += message.body.size();
        m_keptBytes += entry.keptBytes;
        entry.registration = std::move(registration);
        m_tokenBySecret.insert(entry.registration.secret, entry.registration.token);
        countIn(entry, +1);
        m_entries.insert(entry.registration.token, std::move(entry));
    }
    // Goes from the secret in the URL to the token, and from there to the entry.
    // unregisterConnector() removes the secret first, so a registration whose end is not stored
    // yet is not found here.
    m_server.setSubscriptionLookup([this](const QString &secret) -> std::optional<Subscription> {
        const auto token = m_tokenBySecret.constFind(secret);
        const auto entry = token == m_tokenBySecret.constEnd() ? m_entries.constEnd() : m_entries.constFind(*token);
        if (entry == m_entries.constEnd())
            return std::nullopt;
        return Subscription{PushServer::decodeVapidKey(entry->registration.vapidKey)};
    });
    m_server.setMessageHandler(
        [this](const PushMessage &message, const PushServer::Answer &answer) { handOver(message, answer); });
    // Pushes share one commit when they come together: the commit waits until
    // the event loop has read every request there is and is about to wait
    // for more, and at most a few milliseconds under a load that never lets it.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(maxCommitDelayMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &DistributorCore::startCommit);
    // The thread needs its event dispatcher by now, so the application object has to exist before
    // this one. Without it there would be nothing to connect to, and idle moments would start no
    // commit.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &DistributorCore::startCommit);

    // Those whose wait is over are answered (a retry answers them with the 429).
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &DistributorCore::retryAllWaiting);

    m_sweepTimer.setInterval(sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &DistributorCore::sweep);
    m_unregisterRetry.setSingleShot(true);
    connect(&m_unregisterRetry, &QTimer::timeout, this, &DistributorCore::retryUnregistrations);
}

DistributorCore::~DistributorCore() = default;

bool DistributorCore::listen(quint16 port, QString *error)
{
    // The || binds tighter than ?:, so a port asked for wins, and without keepsPort a 0 is passed
    // on as 0. With keepsPort, port 0 and a stored 45000, 45000 is tried again.
    const quint16 wanted = port || !m_options.keepsPort ? port : m_storedPort;
    if (!m_server.listen(wanted)) {
        *error = m_server.errorString();
        return false;
    }
    m_sweepTimer.start();
    // Done before the ports are compared, so registrations removed here are no longer among those
    // told of a new endpoint below.
    sweep();
    if (!m_options.keepsPort || m_server.port() == m_storedPort)
        return true;
    // Every endpoint changed with the port: the store says so first, then
    // each application hears of its new endpoint.
    const quint16 previous = m_storedPort;
    if (!m_store->setPort(m_server.port())) {
        *error = u"cannot keep the port %1 with the registrations: %2"_s.arg(m_server.port())
                     .arg(m_store->errorString());
        return false;
    }
    m_storedPort = m_server.port();
    if (previous != 0) {
        qCInfo(lcDistributor, "port changed from %u to %u: new endpoints for %d registrations",
               previous, m_server.port(), registrationCount());
        for (const Entry &entry : std::as_const(m_entries))
            m_road->newEndpoint(entry.registration, endpoint(entry.registration));
    }
    return true;
}

// The pointer leads into m_entries and holds only until that next changes. A registration on its
// way out counts as absent.
const Registration *DistributorCore::registration(const QString &token) const
{
    const auto found = m_entries.constFind(token);
    return found == m_entries.constEnd() || found->unregistering ? nullptr : &found->registration;
}

// Checks first, then stores, then changes memory, so a refusal or a failed save leaves a live
// registration as it was. The endpoint is not sent from here; announce() does that.
DistributorCore::RegisterOutcome DistributorCore::registerConnector(const RegisterArguments &arguments,
                                                                    int protocolVersion, const Caller &caller)
{
    const QByteArray service = arguments.service.toUtf8();
    if (m_options.requireVapid && arguments.vapidKey.isEmpty()) {
        qCInfo(lcDistributor, "registration of %s refused: VAPID_REQUIRED", service.constData());
        return RegisterOutcome::VapidRequired;
    }
    if (!arguments.vapidKey.isEmpty() && PushServer::decodeVapidKey(arguments.vapidKey).isEmpty()) {
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: vapid is not a point on P-256",
                  protocolVersion, service.constData());
        return RegisterOutcome::InternalError;
    }
    auto known = m_entries.find(arguments.token);
    if (known != m_entries.end() && known->registration.service != arguments.service) {
        // Tokens are the connectors' own; another application's is never taken over.
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: its token belongs to another application",
                  protocolVersion, service.constData());
        return RegisterOutcome::InternalError;
    }
    if (known != m_entries.end() && known->unregistering) {
        // Its unregistration comes first, and so does its Unregistered; if it
        // still cannot be stored, neither can this.
        if (!tryUnregister(arguments.token))
            return RegisterOutcome::InternalError;
        // tryUnregister() erased the entry, so the old iterator must not be used. From here on the
        // token counts as new and gets a fresh secret, and with it a new endpoint.
        known = m_entries.end();
    }

    const bool isNew = known == m_entries.end();
    // A registration renewed from another process moves to that one's share.
    const bool movesProcess = !caller.process.isEmpty() && (isNew || known->caller.process != caller.process);
    const int ofService = m_countByService.value(arguments.service);
    const int ofConnection = caller.connection.isEmpty() ? 0 : m_countByConnection.value(caller.connection);
    const int ofProcess = caller.process.isEmpty() ? 0 : m_countByProcess.value(caller.process);
    const char *limit = nullptr;
    // The counts do not include the registration being made, hence >=. A renewal passes even when
    // the shares are full, except when it moves to another process, whose share must then have
    // room for it.
    if (isNew && ofService >= maxRegistrationsPerApplication)
        limit = "it has as many registrations as one application may";
    else if (isNew && ofConnection >= maxRegistrationsPerConnection)
        limit = "its bus connection made as many registrations as one connection may, under whatever names";
    else if (movesProcess && ofProcess >= maxRegistrationsPerProcess)
        limit = "its process made as many registrations as one process may, over whatever connections";
    else if (isNew && m_entries.size() >= maxRegistrations)
        limit = "the distributor holds as many registrations as it may";
    if (limit) {
        // The application is named when its own count is full. Otherwise the room may have to come
        // from some other application, so NAME stands as a placeholder.
        const QString hint = m_options.forgetCommand.isEmpty()
            ? QString()
            : u"; %1 %2 removes an application's registrations"_s.arg(
                  m_options.forgetCommand,
                  ofService >= maxRegistrationsPerApplication ? arguments.service : u"NAME"_s);
        qCWarning(lcDistributor, "Register (Distributor%d) from %s refused: %s: ACTION_REQUIRED%s",
                  protocolVersion, service.constData(), limit, qUtf8Printable(hint));
        return RegisterOutcome::LimitReached;
    }
    // A renewal starts from a copy that includes the secret, so the endpoint stays the same, and
    // the entry itself is untouched if saving fails.
    Registration updated = isNew ? Registration() : known->registration;
    if (isNew) {
        updated.token = arguments.token;
        updated.service = arguments.service;
        updated.secret = PushServer::newUrlToken();
    }
    updated.description = arguments.description;
    updated.vapidKey = arguments.vapidKey;
    updated.protocolVersion = protocolVersion;
    updated.lastActive = Clock::now();
    // The answer must not promise what the store does not hold.
    if (!m_store->saveRegistration(updated)) {
        qCWarning(lcDistributor, "registration of %s failed: %s", service.constData(),
                  qUtf8Printable(m_store->errorString()));
        return RegisterOutcome::InternalError;
    }

    if (isNew) {
        Entry entry;
        entry.registration = std::move(updated);
        entry.caller = caller;
        m_tokenBySecret.insert(entry.registration.secret, entry.registration.token);
        countIn(entry, +1);
        m_entries.insert(entry.registration.token, std::move(entry));
    } else {
        // Taken out of the counts under the old caller and put back under the new one below, which
        // moves its message bytes to the new process too. Changing the caller without this pair
        // would leave the old one's counts too high.
        countIn(*known, -1);
        updated.kept = std::move(known->registration.kept);
        known->registration = std::move(updated);
        // A caller without a connection does not replace the one known before.
        if (!caller.connection.isEmpty())
            known->caller = caller;
        countIn(*known, +1);
    }
    qCInfo(lcDistributor, "%s %s (Distributor%d%s)", isNew ? "registered" : "registered again", service.constData(),
           protocolVersion, arguments.vapidKey.isEmpty() ? "" : ", VAPID");
    return RegisterOutcome::Succeeded;
}

// The application gets its endpoint first, then what it has not acknowledged yet. Messages whose
// call is still out are passed over, as they would otherwise reach it twice.
void DistributorCore::announce(const QString &token)
{
    Entry *entry = liveEntry(token);
    if (!entry)
        return;
    m_road->newEndpoint(entry->registration, endpoint(entry->registration));
    dropExpired(*entry);
    int sent = 0;
    // send() may drop what it delivered: it works on a copy of the list.
    const QList<KeptMessage> kept = entry->registration.kept;
    for (const KeptMessage &message : kept) {
        if (entry->callsOut.contains(message.id))
            continue;
        send(*entry, message);
        ++sent;
    }
    if (sent)
        qCInfo(lcDistributor, "%d kept messages sent again to %s", sent, qUtf8Printable(entry->registration.service));
}

void DistributorCore::unregisterConnector(const QString &token)
{
    Entry *entry = liveEntry(token);
    if (!entry)
        return;
    // No push is taken for it from now on, whether or not its end is stored yet.
    entry->unregistering = true;
    m_tokenBySecret.remove(entry->registration.secret);
    // If the timer already runs, its next round takes this entry along, since
    // retryUnregistrations() goes through them all. Starting it again would undo a delay that has
    // grown.
    if (!tryUnregister(token) && !m_unregisterRetry.isActive()) {
        m_unregisterRetryMs = firstUnregisterRetryMs;
        m_unregisterRetry.start(m_unregisterRetryMs);
    }
}

// The store goes first. If it fails, the entry stays for a retry and the application is told
// nothing; otherwise a restart could bring back a registration whose application had heard of its
// end. An unknown token gives true, as nothing is left to do.
bool DistributorCore::tryUnregister(const QString &token)
{
    const auto found = m_entries.find(token);
    if (found == m_entries.end())
        return true;
    if (!m_store->removeRegistrations({token})) {
        qCWarning(lcDistributor, "unregistration of %s not stored, tried again later: %s",
                  qUtf8Printable(found->registration.service), qUtf8Printable(m_store->errorString()));
        return false;
    }
    // A copy, because forgetEntry() erases the entry while the log and the road still need its
    // contents.
    const Registration removed = found->registration;
    forgetEntry(token);
    qCInfo(lcDistributor, "unregistered %s, %lld kept messages dropped", qUtf8Printable(removed.service),
           qlonglong(removed.kept.size()));
    m_road->unregistered(removed);
    return true;
}

void DistributorCore::retryUnregistrations()
{
    bool left = false;
    // keys() returns a list of its own, so tryUnregister() may erase entries during the loop.
    for (const QString &token : m_entries.keys()) {
        const auto found = m_entries.constFind(token);
        if (found != m_entries.constEnd() && found->unregistering && !tryUnregister(token))
            left = true;
    }
    if (left) {
        // The delays run 500, 1000, 2000, 4000, 8000 and 16000 ms and then stay at 30000, where
        // 32000 is cut off.
        m_unregisterRetryMs = qMin(m_unregisterRetryMs * 2, lastUnregisterRetryMs);
        m_unregisterRetry.start(m_unregisterRetryMs);
    }
}

void DistributorCore::forgetEntry(const QString &token)
{
    const auto found = m_entries.find(token);
    if (found == m_entries.end())
        return;
    // Must come before the erase, as it reads the entry's caller and bytes. It lowers the shares
    // but not the overall m_keptBytes, which follows separately.
    countIn(*found, -1);
    m_tokenBySecret.remove(found->registration.secret);
    m_keptBytes -= found->keptBytes;
    // Its pushes waiting for their commit leave the total when they are answered.
    m_callsOut -= int(found->callsOut.size());
    m_entries.erase(found);
    // The calls dropped with the entry may have been the last thing a stop was waiting for.
    maybeEndFinish();
}

namespace {

template <typename Value>
void tally(QHash<QString, Value> &counts, const QString &key, Value change)
{
    if (key.isEmpty() || change == 0)
        return;
    // A count that falls to 0 is erased, so the table holds no keys that went out of use: 1 with a
    // change of -1 leaves no row, and value() reads 0 for it afterwards. An empty key, for a
    // caller without that name, is not counted.
    const auto count = counts.insert(key, counts.value(key) + change);
    if (*count <= 0)
        counts.erase(count);
}

} // namespace

// The entry's registration and bytes into (+1) or out of (-1) the counts of
// its application, connection and process.
void DistributorCore::countIn(const Entry &entry, int sign)
{
    tally(m_countByService, entry.registration.service, sign);
    tally(m_countByConnection, entry.caller.connection, sign);
    tally(m_countByProcess, entry.caller.process, sign);
    // An entry with 300 kept and 200 pending bytes brings 500 to its process and takes 500 away
    // again. For that to balance, its caller may change only between a -1 and a +1.
    tally(m_bytesByProcess, entry.caller.process, sign * (entry.keptBytes + entry.pendingBytes));
}

// Every count of message bytes changes here, so that they stay in step.
void DistributorCore::addBytes(Entry &entry, qint64 kept, qint64 pending)
{
    entry.keptBytes += kept;
    entry.pendingBytes += pending;
    m_keptBytes += kept;
    m_pendingBytes += pending;
    tally(m_bytesByProcess, entry.caller.process, kept + pending);
}

// The pointer leads into m_entries, so look it up again after any call that may add or erase
// entries.
DistributorCore::Entry *DistributorCore::liveEntry(const QString &token)
{
    const auto found = m_entries.find(token);
    return found == m_entries.end() || found->unregistering ? nullptr : &*found;
}

// Takes new pushes from the server, without waitUntil, and waiting ones from retryWaiting(). Each
// path refuses the push, queues it in m_waiting or adds it to m_pendingPushes; in the last two
// cases the answer travels with it and is given later.
void DistributorCore::handOver(const PushMessage &message, const PushServer::Answer &answer,
                               std::optional<QDeadlineTimer> waitUntil)
{
    const QString token = m_tokenBySecret.value(message.urlToken);
    Entry *entry = liveEntry(token);
    if (!entry)
        return answer(HandOver::refused(404, u"no such subscription"_s));
    const QByteArray service = entry->registration.service.toUtf8();
    // Expired messages go first, so that they take no room from this push.
    dropExpired(*entry);
    // A retried push brings its first deadline along, so waiting again does not lengthen its time.
    // Once a stop has begun, a new push gets a deadline already past and cannot wait.
    const QDeadlineTimer deadline = waitUntil.value_or(QDeadlineTimer(m_finishing ? 0 : backlogWaitMs));
    // Behind those that wait already, so that the registration's pushes keep their order.
    if (m_waiting.contains(token) && waitForRoom(token, message, answer, deadline))
        return;
    // Pending pushes count as if kept, since they will be after their commit: were the limit 100,
    // 97 kept and 3 pending would leave no room. The count test uses >= because it leaves this
    // message out, the byte test > because it includes it.
    const bool backlogFull = entry->registration.kept.size() + entry->pendingCount >= maxKeptMessagesPerRegistration
        || entry->keptBytes + entry->pendingBytes + message.body.size() > maxKeptBytesPerRegistration;
    if (backlogFull && waitForRoom(token, message, answer, deadline))
        return;
    // A full backlog comes this far only if waitForRoom() declined the push. The same two limits
    // are tested again to tell the sender which one is reached.
    if (entry->registration.kept.size() + entry->pendingCount >= maxKeptMessagesPerRegistration) {
        qCWarning(lcDistributor, "push to %s refused: %lld messages wait for acknowledgement", service.constData(),
                  qlonglong(entry->registration.kept.size() + entry->pendingCount));
        return answer(HandOver::refused(
            429, u"this subscription's share is full: %1 messages wait for the application already"_s.arg(
                     maxKeptMessagesPerRegistration)));
    }
    const qint64 size = message.body.size();
    if (entry->keptBytes + entry->pendingBytes + size > maxKeptBytesPerRegistration) {
        qCWarning(lcDistributor, "push to %s refused: its registration holds as many message bytes as one may",
                  service.constData());
        return answer(HandOver::refused(
            429, u"this subscription's share is full: %1 KiB of messages wait for the application already"_s.arg(
                     maxKeptBytesPerRegistration / 1024)));
    }
    const QString &process = entry->caller.process;
    // This limit and the overall one below refuse at once: a push waits for room in its own
    // registration's backlog, not for that of others.
    if (!process.isEmpty() && m_bytesByProcess.value(process) + size > maxKeptBytesPerProcess) {
        qCWarning(lcDistributor, "push to %s refused: the registrations of its process hold as many message bytes"
                  " as one process may", service.constData());
        return answer(HandOver::refused(
            429, u"this application's share is full: %1 MiB of messages wait for the registrations of its process"_s
                     .arg(maxKeptBytesPerProcess / (1024 * 1024))));
    }
    if (m_keptBytes + m_pendingBytes + size > maxKeptBytes) {
        // The sweep may end this very registration, if it expired.
        sweep();
        // sweep() may erase entries, which can leave the earlier pointer dangling.
        entry = liveEntry(token);
        if (!entry)
            return answer(HandOver::refused(404, u"no such subscription"_s));
        if (m_keptBytes + m_pendingBytes + size > maxKeptBytes) {
            qCWarning(lcDistributor, "push to %s refused: the distributor holds as many message bytes as it may",
                      service.constData());
            return answer(HandOver::refused(
                429, u"the push service's store is full: %1 MiB of messages wait for applications"_s.arg(
                         maxKeptBytes / (1024 * 1024))));
        }
    }

    // A TTL of 60 expires 60000 ms from now, while a missing one or 5000000 becomes 2419200
    // seconds, which is 28 days. With 0 the message expires at once, yet commitEnded() still sends
    // it one time.
    const qint64 ttl = qBound<qint64>(0, message.ttl.value_or(maxTtlSeconds), maxTtlSeconds);
    // The push server's id, so that the sender's Location and the
    // application's acknowledgement name the same message.
    PendingPush push{entry->registration.token, {message.id, message.body, Clock::now() + ttl * 1000}, ttl, answer};
    // Counted before it is stored, so that pushes arriving ahead of the commit are measured
    // against it too.
    addBytes(*entry, 0, size);
    entry->pendingCount += 1;
    m_pendingPushes.append(std::move(push));
    // A running timer is not started again, or a steady stream of pushes could put the commit off
    // without end.
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

// True means the push is queued together with its answer. After false the caller still has to deal
// with it.
bool DistributorCore::waitForRoom(const QString &token, const PushMessage &message,
                                  const PushServer::Answer &answer, const QDeadlineTimer &deadline)
{
    if (deadline.hasExpired() || m_waitingCount >= maxWaiting
        || m_waiting.value(token).size() >= maxWaitingPerRegistration)
        return false;
    m_waiting[token].append({message, answer, deadline});
    ++m_waitingCount;
    qCInfo(lcDistributor, "a push waits up to %lld ms for room in its registration's backlog",
            qlonglong(deadline.remainingTime()));
    // The timer follows the earliest deadline: with 800 ms left on it, a push that may wait 500 ms
    // sets it to 500, and one that may wait 900 leaves it alone. Pushes that wait again after it
    // fires set it anew.
    if (!m_waitTimer.isActive() || m_waitTimer.remainingTime() > deadline.remainingTime())
        m_waitTimer.start(int(deadline.remainingTime()));
    return true;
}

void DistributorCore::retryWaiting(const QString &token)
{
    // The list is taken out before the loop, otherwise handOver() would find the token in
    // m_waiting and queue the first push behind itself.
    const QList<WaitingPush> waiting = m_waiting.take(token);
    // Lowered first, because a push that waits again is counted again by waitForRoom().
    m_waitingCount -= int(waiting.size());
    // In order: one that must wait again puts the rest behind it.
    for (const WaitingPush &push : waiting)
        handOver(push.message, push.answer, push.deadline);
}

void DistributorCore::retryAllWaiting()
{
    // A copy of the keys, as handing over takes lists out of m_waiting and may put them back.
    const QList<QString> tokens = m_waiting.keys();
    for (const QString &token : tokens)
        retryWaiting(token);
}

void DistributorCore::startCommit()
{
    // The event loop comes here whenever it goes idle, often with nothing to store. Changes that
    // arrive during a commit stay in their lists for the next one.
    if (m_committing || (m_pendingPushes.isEmpty() && m_pendingTakes.isEmpty()))
        return;
    m_commitTimer.stop();
    MessageChanges changes;
    changes.taken = std::exchange(m_pendingTakes, {});
    // A registration unregistered meanwhile takes none of them.
    for (PendingPush &push : std::exchange(m_pendingPushes, {})) {
        const Entry *entry = liveEntry(push.token);
        if (!entry) {
            // An entry that still waits for its removal to be stored has counts of its own to
            // correct. For an erased one forgetEntry() settled those, and the overall total is
            // what remains.
            const auto gone = m_entries.find(push.token);
            if (gone != m_entries.end()) {
                addBytes(*gone, 0, -push.message.body.size());
                gone->pendingCount -= 1;
            } else {
                m_pendingBytes -= push.message.body.size();
            }
            push.answer(HandOver::refused(404, u"no such subscription"_s));
            continue;
        }
        changes.added.append({push.token, push.message});
        m_committingPushes.append(std::move(push));
    }
    // Nothing to write if each push was refused and no message was taken, but a stop may have been
    // waiting for just these.
    if (changes.added.isEmpty() && changes.taken.isEmpty())
        return maybeEndFinish();
    m_committing = true;
    const bool committed = m_store->commitMessages(changes);
    commitEnded(committed, m_store->isFull(), m_store->errorString());
}

void DistributorCore::commitEnded(bool committed, bool full, const QString &error)
{
    m_committing = false;
    // Emptied before the loop. During a stop, send() can lead through acknowledge() to another
    // commit, which must not find these pushes again.
    const QList<PendingPush> pushes = std::exchange(m_committingPushes, {});
    if (!committed) {
        qCWarning(lcDistributor, "%lld messages refused: %s", qlonglong(pushes.size()), qUtf8Printable(error));
    }
    for (const PendingPush &push : pushes) {
        const auto found = m_entries.find(push.token);
        Entry *entry = found == m_entries.end() ? nullptr : &*found;
        if (entry) {
            // The bytes stop being pending whatever the outcome, and a stored message adds them
            // again as kept. For 300 bytes, pending falls by 300 and kept rises by 300, so the
            // process's total ends where it was.
            addBytes(*entry, 0, -push.message.body.size());
            entry->pendingCount -= 1;
        } else {
            m_pendingBytes -= push.message.body.size();
        }
        if (!committed) {
            push.answer(full ? HandOver::refused(507, u"the push service's disk is full; the message is not kept"_s)
                             : HandOver::refused(500, u"the message could not be stored"_s));
            continue;
        }
        // Unregistered while its message was being stored: the message went with it.
        if (!entry || entry->unregistering) {
            push.answer(HandOver::refused(404, u"no such subscription"_s));
            continue;
        }
        // Has to be in the list before send(): a road that reports Delivered leads straight to
        // acknowledge(), which looks for the message here.
        entry->registration.kept.append(push.message);
        addBytes(*entry, push.message.body.size(), 0);
        push.answer(HandOver::kept(push.ttl));
        qCInfo(lcDistributor, "message %s of %lld bytes for %s, kept up to %llds", qUtf8Printable(push.message.id),
               qlonglong(push.message.body.size()), qUtf8Printable(entry->registration.service),
               qlonglong(push.ttl));
        send(*entry, push.message);
    }
    maybeEndFinish();
}

void DistributorCore::send(Entry &entry, const KeptMessage &message)
{
    switch (m_road->message(entry.registration, message)) {
    case ConnectorRoad::Sent::Awaiting:
        // A message sent again while its call is out is not counted twice, so m_callsOut stays the
        // sum of all the entries' callsOut.
        if (!entry.callsOut.contains(message.id)) {
            entry.callsOut.insert(message.id);
            ++m_callsOut;
        }
        break;
    case ConnectorRoad::Sent::Delivered:
        acknowledge(entry.registration.token, message.id);
        break;
    // The message stays in kept and goes out again with the next announce(), unless it expires
    // before.
    case ConnectorRoad::Sent::Failed:
        break;
    }
}

void DistributorCore::acknowledge(const QString &token, const QString &id)
{
    const auto found = m_entries.find(token);
    if (found == m_entries.end())
        return;
    QList<KeptMessage> &kept = found->registration.kept;
    const auto message = std::find_if(kept.begin(), kept.end(), [&id](const KeptMessage &m) { return m.id == id; });
    // A second acknowledgement finds no message and can only end the call.
    if (message == kept.end())
        return messageCallEnded(token, id);
    // Gone from the store with the next commit; should that fail, the
    // message comes once more after a restart: twice is better than never.
    const qint64 now = Clock::now();
    m_pendingTakes.append({token, id, now});
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
    addBytes(*found, -message->body.size(), 0);
    // id is still read below, so it must not refer into this list. announce() and commitEnded()
    // pass messages from lists of their own.
    kept.erase(message);
    // Taking a message counts as activity and puts off the expiry that sweep() looks for.
    found->registration.lastActive = now;
    qCInfo(lcDistributor, "message %s acknowledged by %s", qUtf8Printable(id),
           qUtf8Printable(found->registration.service));
    messageCallEnded(token, id);
    // Queued, because this can be reached from the loops in announce() and commitEnded(), which
    // hold a pointer to an entry, while handOver() may sweep entries away.
    if (m_waiting.contains(token))
        QMetaObject::invokeMethod(this, [this, token] { retryWaiting(token); }, Qt::QueuedConnection);
}

void DistributorCore::messageCallEnded(const QString &token, const QString &id)
{
    const auto found = m_entries.find(token);
    // remove() is true once for each call, so an end reported twice lowers the count once. A
    // message that was not acknowledged stays kept.
    if (found != m_entries.end() && found->callsOut.remove(id))
        --m_callsOut;
    maybeEndFinish();
}

void DistributorCore::dropExpired(Entry &entry)
{
    const qint64 now = Clock::now();
    QStringList expired;
    for (const KeptMessage &message : std::as_const(entry.registration.kept)) {
        // While its call is out the application may still acknowledge the message, so it is spared
        // even after its time.
        if (message.expires <= now && !entry.callsOut.contains(message.id))
            expired.append(message.id);
    }
    if (expired.isEmpty())
        return;
    // Still stored, they would only come back at the next start to expire again.
    if (!m_store->removeMessages(entry.registration.token, expired)) {
        qCWarning(lcDistributor, "expired messages for %s stay stored: %s",
                  qUtf8Printable(entry.registration.service), qUtf8Printable(m_store->errorString()));
        // They stay in memory too, so that it agrees with the store, and the next call tries
        // again.
        return;
    }
    entry.registration.kept.removeIf([&](const KeptMessage &message) {
        if (!expired.contains(message.id))
            return false;
        addBytes(entry, -message.body.size(), 0);
        return true;
    });
    qCInfo(lcDistributor, "%lld kept messages for %s expired", qlonglong(expired.size()),
           qUtf8Printable(entry.registration.service));
}

// Expired messages go, and so do registrations silent for too long: their
// applications are told, as if they had unregistered.
void DistributorCore::sweep()
{
    const qint64 now = Clock::now();
    // Works on a copy of the keys, since unregisterConnector() may erase the entry.
    for (const QString &token : m_entries.keys()) {
        Entry *entry = liveEntry(token);
        if (!entry)
            continue;
        // A registration or an acknowledgement renews lastActive, the arrival of a push does not.
        // Senders alone cannot keep a silent application's registration alive.
        if (now - entry->registration.lastActive > registrationLifetimeMs) {
            qCInfo(lcDistributor, "registration of %s expired: neither registered nor taken a message for %lld days",
                   qUtf8Printable(entry->registration.service), qlonglong(registrationLifetimeMs / (24 * 3600 * 1000)));
            unregisterConnector(token);
            continue;
        }
        dropExpired(*entry);
    }
}

void DistributorCore::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    qCInfo(lcDistributor, "stopping: no new pushes taken");
    // Those waiting for room get their answer now: none waits any longer.
    for (QList<WaitingPush> &waiting : m_waiting) {
        for (WaitingPush &push : waiting)
            push.deadline = QDeadlineTimer(0);
    }
    // With their deadlines past, waitForRoom() declines them, so each is now either taken for a
    // commit or refused.
    retryAllWaiting();
    QTimer::singleShot(finishGraceMs, this, [this] {
        if (m_callsOut)
            qCInfo(lcDistributor, "%d Message calls unanswered: their messages stay kept", m_callsOut);
        m_graceOver = true;
        maybeEndFinish();
    });
    // Pushes being received are answered and handed over first, then the
    // answers to the Message calls out are awaited.
    connect(&m_server, &PushServer::stopped, this, [this] {
        m_serverStopped = true;
        maybeEndFinish();
    });
    // Comes after the connection above, in case the server reports its stop during this very call.
    m_server.stopAccepting();
}

// Not before every change taken is stored, whatever else it no longer waits for.
void DistributorCore::maybeEndFinish()
{
    // Goes on once the server has stopped and no call is out, or when the grace period is over,
    // whatever is still open then.
    if (!m_finishing || m_finished || (!m_graceOver && (!m_serverStopped || m_callsOut != 0)))
        return;
    // commitEnded() comes back here when the commit is done. A failed commit does not hold up the
    // stop, because its changes have left the lists by then.
    if (m_committing || !m_pendingPushes.isEmpty() || !m_pendingTakes.isEmpty())
        return startCommit();
    m_finished = true;
    qCInfo(lcDistributor, "stopped, %d registrations saved", registrationCount());
    Q_EMIT finished();
}

QString DistributorCore::endpoint(const Registration &registration) const
{
    // Built from the secret on each call, which is why a renewal keeps its endpoint and a new port
    // changes them all.
    return m_server.endpoint(registration.secret);
}

} // namespace Corvane::Loopback
