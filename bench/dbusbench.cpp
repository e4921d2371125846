// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The D-Bus road: a message from a distributor process (the test distributor)
// through dbus-daemon to the connector, decrypted, to messageReceived; and the
// floor it is held against, a bare Qt DBus call carrying the same bytes
// between the same processes plus one decrypt. Both run on the private bus
// main() starts, with every process on the pinned core, and are timed on
// real time: most of the work is in the other processes.

#include "benchfixtures.h"
#include "testdistributor.h"

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>
#include <Corvane/dbushost.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <memory>
#include <vector>

namespace Corvane::Bench {

namespace {

using Testing::TestDistributor;

// Messages the distributor sends per control call; the control call's own
// cost is spread over them.
constexpr uint Burst = 64;
constexpr int WaitMs = 10000;
const QString BusName = QStringLiteral("org.quarn.corvane.bench");
const QString DistributorName = QStringLiteral("org.unifiedpush.Distributor.bench");
const QString FloorPath = QStringLiteral("/org/quarn/corvane/bench/Floor");
const QString FloorInterface = QStringLiteral("org.quarn.corvane.bench.Floor");
// The test distributor's endpoint for a token, as it answers by default.
const QString EndpointTemplate = QStringLiteral("https://push.example.org/message/%1");

// Connectors with stored registrations, as an application that kept them
// from an earlier run: each state file holds what the library writes (a
// token, the endpoint the distributor gives it, the distributor, the VAPID
// settings), so registering again changes nothing on disk.
class StoredConnectors
{
public:
    explicit StoredConnectors(const QString &prefix) : m_prefix(prefix) { }
    ~StoredConnectors() { clear(); }

    void store(int count)
    {
        // Where the desktop road keeps them: the application's own folder.
        const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(directory);
        for (int i = 0; i < count; ++i) {
            QSettings settings(directory + QStringLiteral("/corvane-") + name(i), QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Client"));
            settings.setValue(QStringLiteral("Token"), token(i));
            settings.setValue(QStringLiteral("Endpoint"), EndpointTemplate.arg(token(i)));
            settings.setValue(QStringLiteral("Description"), QStringLiteral("bench"));
            settings.setValue(QStringLiteral("Distributor"), DistributorName);
            settings.setValue(QStringLiteral("VapidRequired"), false);
            settings.setValue(QStringLiteral("VapidPublicKey"), QString());
        }
    }
    // Constructs them; each starts registering at once.
    void construct(int count)
    {
        m_connectors.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            m_connectors.push_back(std::make_unique<Connector>(name(i)));
            // Counted as they come: checking them all after every event
            // would cost the benchmark itself time in the square of them.
            QObject::connect(m_connectors.back().get(), &Connector::stateChanged,
                             [this](Connector::State state) { m_registered += state == Connector::Registered; });
        }
    }
    bool allRegistered() const { return m_registered == qsizetype(m_connectors.size()); }
    void clear()
    {
        for (const auto &connector : m_connectors)
            connector->removeState();
        m_connectors.clear();
        m_registered = 0;
    }

private:
    QString name(int i) const { return m_prefix + QString::number(i); }
    QString token(int i) const { return QStringLiteral("{%1%2}").arg(m_prefix).arg(i); }

    QString m_prefix;
    std::vector<std::unique_ptr<Connector>> m_connectors;
    qsizetype m_registered = 0;
};

// The floor's receiving end: reads the same dictionary the connector object
// reads, decrypts the message once and replies as the road does.
class Floor : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantMap arguments = qdbus_cast<QVariantMap>(message.arguments().value(0).value<QDBusArgument>());
        if (!keys.decrypt(arguments.value(QStringLiteral("message")).toByteArray()).isEmpty())
            ++received;
        connection.send(message.createReply(QVariant::fromValue(QVariantMap())));
        return true;
    }

    ContentEncryption keys = ContentEncryption::generateKeys();
    quint64 received = 0;
};

class DBusRoad
{
public:
    static DBusRoad &instance()
    {
        static DBusRoad road;
        return road;
    }

    bool hasDistributor() const { return m_error.isEmpty(); }
    bool isReady() const { return hasDistributor() && m_connector; }
    QString errorString() const { return m_error.isEmpty() ? m_attachError : m_error; }

    // One benchmark: bursts of the pool's messages, to the connector or to
    // the floor, one iteration a message received.
    void run(benchmark::State &state, bool floor)
    {
        const QByteArray content = makeContent(int(state.range(0)));
        const QList<QByteArray> pool = floor ? encryptPool(content, m_floor.keys.publicKey(), m_floor.keys.authSecret())
                                             : encryptPool(content, m_connector->contentEncryptionPublicKey(),
                                                           m_connector->contentEncryptionAuthSecret());
        if (pool.isEmpty()) {
            state.SkipWithError("no messages");
            return;
        }
        quint64 &received = floor ? m_floor.received : m_received;
        quint64 sent = received;
        // One iteration a message: one event loop pass may take in several.
        quint64 counted = received;
        qsizetype next = 0;
        const AllocationCounters allocations;
        for (auto _ : state) {
            if (counted == sent) {
                if (!send(floor, pool.at(next++ % pool.size()))) {
                    state.SkipWithError(qPrintable(m_distributor.errorString()));
                    return;
                }
                sent += Burst;
            }
            if (counted == received && !waitUntil(received, counted + 1)) {
                state.SkipWithError("a message did not arrive");
                return;
            }
            ++counted;
        }
        // Past the timed loop: what was sent and not yet counted arrives
        // before the next benchmark.
        const bool drained = waitUntil(received, sent);
        allocations.report(state, double(state.iterations()));
        state.SetBytesProcessed(int64_t(state.iterations()) * pool.first().size());
        if (!drained)
            state.SkipWithError("messages were lost");
    }

private:
    DBusRoad()
        : m_distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR))
    {
        // Keeps the waits below from sleeping past a deadline.
        m_tick.start(100);
        if (!m_distributor.start(DistributorName.mid(DistributorName.lastIndexOf(u'.') + 1))) {
            m_error = m_distributor.errorString();
            return;
        }
        DBusHost::setApplicationBusName(BusName);
        if (!QDBusConnection::sessionBus().registerVirtualObject(FloorPath, &m_floor))
            m_error = QStringLiteral("cannot serve the floor object");
    }

public:
    // The connector lives only while a D-Bus benchmark runs, so that the
    // JVM benchmarks count only their own connectors. Made again each time,
    // it restores its registration and keys and registers again. With
    // others > 0 that many registered connectors live beside it, made first.
    void attach(int others)
    {
        if (!m_error.isEmpty() || m_connector)
            return;
        if (others > 0) {
            m_crowd.store(others);
            m_crowd.construct(others);
            const QDeadlineTimer deadline(10 * WaitMs);
            while (!m_crowd.allRegistered() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!m_crowd.allRegistered()) {
                m_attachError = QStringLiteral("the other connectors did not register");
                return;
            }
        }
        m_distributor.clearCalls();
        m_connector = std::make_unique<Connector>(QStringLiteral("bench-dbus"));
        QObject::connect(m_connector.get(), &Connector::messageReceived, [this](const QByteArray &) { ++m_received; });
        if (m_connector->state() == Connector::Unregistered)
            m_connector->registerClient(QStringLiteral("bench"));
        const QDeadlineTimer deadline(WaitMs);
        while (m_connector->state() != Connector::Registered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Made once a Java VM has loaded the library, a connector takes the
        // JNI road, and this distributor hears nothing from it.
        const QList<TestDistributor::Call> calls = m_distributor.calls();
        m_token = calls.isEmpty() ? QString() : calls.first().dictionary().value(QStringLiteral("token")).toString();
        if (m_connector->state() != Connector::Registered || m_token.isEmpty()) {
            m_attachError = QStringLiteral("the connector did not register on the D-Bus road (run the D-Bus "
                                           "benchmarks before any JVM benchmark, without interleaving)");
            detach();
        }
    }
    void detach()
    {
        m_connector.reset();
        m_crowd.clear();
    }

    // Connectors with stored registrations made at once, as at an
    // application's start, until every one is registered again.
    void start(benchmark::State &state)
    {
        const int count = int(state.range(0));
        StoredConnectors stored(QStringLiteral("bench-start-"));
        for (auto _ : state) {
            state.PauseTiming();
            stored.store(count);
            state.ResumeTiming();
            QElapsedTimer elapsed;
            elapsed.start();
            stored.construct(count);
            const QDeadlineTimer deadline(60 * WaitMs);
            while (!stored.allRegistered() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
            const bool registered = stored.allRegistered();
            stored.clear();
            if (!registered) {
                state.SkipWithError("not every stored registration came back");
                return;
            }
        }
        state.counters["connectors"] = count;
    }

private:
    bool send(bool floor, const QByteArray &message)
    {
        const QVariantList arguments =
            TestDistributor::messageArguments(TestDistributor::ConnectorInterface::Connector2, m_token, message, {});
        const uint first = floor ? m_distributor.callObjectRepeatedly(BusName, FloorPath, FloorInterface,
                                                                      QStringLiteral("Message"), arguments, Burst)
                                 : m_distributor.callConnectorRepeatedly(
                                       BusName, QStringLiteral("org.unifiedpush.Connector2"),
                                       QStringLiteral("Message"), arguments, Burst);
        return first != 0;
    }

    static bool waitUntil(const quint64 &counter, quint64 target)
    {
        const QDeadlineTimer deadline(WaitMs);
        while (counter < target && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return counter >= target;
    }

    TestDistributor m_distributor;
    StoredConnectors m_crowd{QStringLiteral("bench-crowd-")};
    std::unique_ptr<Connector> m_connector;
    Floor m_floor;
    QString m_token;
    QString m_error;
    QString m_attachError;
    quint64 m_received = 0;
    QTimer m_tick;
};

void run(benchmark::State &state, bool floor)
{
    DBusRoad &road = DBusRoad::instance();
    if (!road.isReady()) {
        state.SkipWithError(qPrintable(road.errorString()));
        return;
    }
    road.run(state, floor);
}

void attachAlone(const benchmark::State &)
{
    DBusRoad::instance().attach(0);
}

// The road's second argument: how many connectors live, its own included.
void attachAmongOthers(const benchmark::State &state)
{
    DBusRoad::instance().attach(int(state.range(1)) - 1);
}

void detach(const benchmark::State &)
{
    DBusRoad::instance().detach();
}

void dbusRoad(benchmark::State &state)
{
    run(state, false);
}

void dbusFloor(benchmark::State &state)
{
    run(state, true);
}

void dbusStart(benchmark::State &state)
{
    DBusRoad &road = DBusRoad::instance();
    if (!road.hasDistributor()) {
        state.SkipWithError(qPrintable(road.errorString()));
        return;
    }
    road.start(state);
}

} // namespace

void registerDBusBenchmarks()
{
    // The distributor and the floor object are set up now, once.
    DBusRoad::instance();
    benchmark::RegisterBenchmark("dbus_floor", dbusFloor)
        ->ArgNames({"bytes"})
        ->Arg(100)
        ->Arg(3900)
        ->Setup(attachAlone)
        ->Teardown(detach)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dbus_road", dbusRoad)
        ->ArgNames({"bytes", "connectors"})
        ->Args({100, 1})
        ->Args({3900, 1})
        ->Args({100, 10000})
        ->Setup(attachAmongOthers)
        ->Teardown(detach)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dbus_start", dbusStart)
        ->ArgNames({"connectors"})
        ->Arg(1000)
        ->Arg(10000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace Corvane::Bench
