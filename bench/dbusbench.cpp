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
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <memory>

namespace Corvane::Bench {

namespace {

using Testing::TestDistributor;

// Messages the distributor sends per control call; the control call's own
// cost is spread over them.
constexpr uint Burst = 64;
constexpr int WaitMs = 10000;
const QString BusName = QStringLiteral("org.quarn.corvane.bench");
const QString FloorPath = QStringLiteral("/org/quarn/corvane/bench/Floor");
const QString FloorInterface = QStringLiteral("org.quarn.corvane.bench.Floor");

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

    bool isReady() const { return m_error.isEmpty() && m_connector; }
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
        if (!m_distributor.start(QStringLiteral("bench"))) {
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
    // it restores its registration and keys and registers again.
    void attach()
    {
        if (!m_error.isEmpty() || m_connector)
            return;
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
    void detach() { m_connector.reset(); }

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

void attach(const benchmark::State &)
{
    DBusRoad::instance().attach();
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

} // namespace

void registerDBusBenchmarks()
{
    // The distributor and the floor object are set up now, once.
    DBusRoad::instance();
    for (const auto &benchmark : {std::make_pair("dbus_floor", dbusFloor), std::make_pair("dbus_road", dbusRoad)}) {
        benchmark::RegisterBenchmark(benchmark.first, benchmark.second)
            ->ArgNames({"bytes"})
            ->Arg(100)
            ->Arg(3900)
            ->Setup(attach)
            ->Teardown(detach)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace Corvane::Bench
