// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The loopback distributor's push latency against what its store holds: a
// DistributorCore with its SQLite store in a directory on the disk given (the
// build directory by default, never tmpfs for a meaningful figure), filled
// with R registrations holding K kept messages in all; then P pushes, one at
// a time, each timed from the request's first byte to the end of its 201
// (stored before it is answered, as always). The road to applications takes
// every message and acknowledges none, so the store only grows.
//
//   corvane_loopback_bench [--dir DIRECTORY] [--pushes P] [--sync-to-disk]
//
// Prints, per store size, the median and the 90th percentile, and the ratio
// of the largest store's median to the smallest's (the goal: at most 2).

#include "clock.h"
#include "distributorcore.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Corvane::Loopback;
using namespace Qt::StringLiterals;

namespace {

// Takes every message, acknowledges none: a busy application.
class SilentRoad : public ConnectorRoad
{
public:
    void newEndpoint(const Registration &, const QString &) override {}
    void unregistered(const Registration &) override {}
    Sent message(const Registration &, const KeptMessage &) override { return Sent::Awaiting; }
};

// Pushes go to registrations kept with room for them, round robin.
constexpr int measuredRegistrations = 8;

struct Figures
{
    double medianMs = 0;
    double p90Ms = 0;
};

Figures measure(qsizetype registrations, qsizetype keptMessages, int pushes, const QString &directory,
                bool syncToDisk)
{
    QTemporaryDir storeDirectory(directory + u"/loopback-bench-XXXXXX"_s);
    const QString path = storeDirectory.path() + u"/registrations.sqlite"_s;
    QString error;
    auto store = RegistrationStore::open(path, RegistrationStore::Access::Exclusive, std::nullopt, Clock::now(),
                                         &error);
    if (!store || !store->setSyncToDisk(syncToDisk))
        qFatal("%s", qPrintable(store ? store->errorString() : error));

    // The fill, in a few large commits: what is measured is the push, not this.
    StoredState state;
    QList<std::pair<QString, KeptMessage>> kept;
    const QByteArray body(100, 'k');
    const qsizetype filled = std::max<qsizetype>(1, registrations - measuredRegistrations);
    for (qsizetype i = 0; i < filled + measuredRegistrations; ++i) {
        Registration registration;
        registration.token = u"token-%1"_s.arg(i);
        registration.service = u"org.example.app%1"_s.arg(i % 200);
        registration.secret = PushServer::newUrlToken();
        registration.lastActive = Clock::now();
        if (!store->saveRegistration(registration))
            qFatal("%s", qPrintable(store->errorString()));
        if (i < filled) {
            // At most 100 per registration, as the limits allow.
            for (qsizetype m = i; m < keptMessages; m += filled)
                kept.append({registration.token, {u"kept-%1"_s.arg(m), body, Clock::now() + 3600 * 1000}});
        }
        state.registrations.append(registration);
    }
    for (qsizetype start = 0; start < kept.size(); start += 1000) {
        if (!store->commitMessages({kept.mid(start, 1000), {}}))
            qFatal("%s", qPrintable(store->errorString()));
    }
    auto loaded = store->load(&error);
    if (!loaded)
        qFatal("%s", qPrintable(error));

    SilentRoad road;
    DistributorCore core(std::move(store), std::move(*loaded), {}, &road);
    if (!core.listen(0, &error))
        qFatal("%s", qPrintable(error));

    // The 4003-byte body of a 3,900-byte Web Push message; the distributor
    // does not decrypt, so any bytes do.
    const QByteArray message(4003, 'm');
    std::vector<double> times;
    times.reserve(size_t(pushes));
    for (int i = 0; i < pushes; ++i) {
        const Registration &target = state.registrations.at(filled + i % measuredRegistrations);
        const QUrl endpoint(u"http://127.0.0.1:%1/message?token=%2"_s.arg(core.port()).arg(target.secret));
        const QByteArray request = "POST /message?" + endpoint.query(QUrl::FullyEncoded).toLatin1()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: aes128gcm\r\nTTL: 3600\r\nContent-Length: "
            + QByteArray::number(message.size()) + "\r\n\r\n" + message;
        QTcpSocket socket;
        QByteArray answer;
        bool done = false;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { done = true; });
        socket.connectToHost(QHostAddress::LocalHost, core.port());
        while (socket.state() != QAbstractSocket::ConnectedState)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer timer;
        timer.start();
        socket.write(request);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!answer.startsWith("HTTP/1.1 201"))
            qFatal("push %d: %s", i, answer.left(answer.indexOf('\n')).constData());
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.at(times.size() * 9 / 10)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"org.quarn.corvane.loopback*.info=false"_s);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dirOption(u"dir"_s, u"Where the stores go (a disk, not tmpfs)."_s, u"DIRECTORY"_s,
                                       QCoreApplication::applicationDirPath());
    const QCommandLineOption pushesOption(u"pushes"_s, u"Pushes timed per store size."_s, u"P"_s, u"200"_s);
    const QCommandLineOption syncOption(u"sync-to-disk"_s, u"Commits wait for the disk, as with the distributor's option."_s);
    parser.addOptions({dirOption, pushesOption, syncOption});
    parser.process(app);
    const int pushes = std::max(10, parser.value(pushesOption).toInt());
    // The pushes go to 8 registrations of 100 messages at most each.
    const int measured = std::min(pushes, measuredRegistrations * int(Limits::maxKeptMessagesPerRegistration));

    struct Case
    {
        qsizetype registrations;
        qsizetype kept;
    };
    const Case cases[] = {{1, 0}, {1, 1}, {256, 0}, {256, 1000}, {256, 5000}, {256, 10000}};
    std::printf("%-14s %-14s %12s %12s\n", "registrations", "kept messages", "median ms", "p90 ms");
    double smallest = 0;
    double largest = 0;
    for (const Case &c : cases) {
        const Figures figures = measure(c.registrations, c.kept, measured, parser.value(dirOption),
                                        parser.isSet(syncOption));
        std::printf("%-14lld %-14lld %12.3f %12.3f\n", qlonglong(c.registrations), qlonglong(c.kept),
                    figures.medianMs, figures.p90Ms);
        std::fflush(stdout);
        if (c.registrations == 1 && c.kept == 1)
            smallest = figures.medianMs;
        largest = figures.medianMs;
    }
    std::printf("median with 10,000 kept messages / with 1: %.2f (goal: at most 2)\n", largest / smallest);
    return 0;
}
