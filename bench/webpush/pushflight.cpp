// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushflight.h"

#include "pushserver.h"

#include <Corvane/contentencryption.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <unistd.h>

#include <cstdio>
#include <map>

namespace CorvaneBench {

namespace {

// CPU seconds per thread of a process, by thread id, with the thread's name.
struct ThreadTimes
{
    QString name;
    // User plus system time since the thread started, so a run is measured by the difference
    // between two snapshots.
    double seconds = 0;
};

// Takes a snapshot by reading the stat file of each thread under /proc. A process that has gone
// yields an empty map, and a thread whose line can't be read or parsed is left out.
std::map<QString, ThreadTimes> threadTimes(qint64 pid)
{
    std::map<QString, ThreadTimes> times;
    // The kernel reports thread times in clock ticks: at 100 ticks per second, 200 user and 50
    // system ticks become 2.5 seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile stat(tasks + QLatin1Char('/') + id + QStringLiteral("/stat"));
        // A thread may end between the directory listing and this open; the others are still worth
        // having.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "tid (comm) state ...": comm may hold spaces, so fields count from the last ')'.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skipping the parenthesis and the space after it puts the state, field 3 of the line, at
        // index 0. In "7 (a b) S 1" the last ')' is at 6, so the split starts at 8, on the S.
        // Field n is then at index n - 3, which makes utime 11 and stime 12.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after comm.
        times[id] = {QString::fromUtf8(line.mid(open + 1, close - open - 1)),
                     (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick};
    }
    return times;
}

struct Usage
{
    double processShare = 0; // CPU seconds per wall second, all threads
    // Share of one core used by the thread that used the most; near 1 that thread can go no
    // faster, even when other cores are idle.
    double busiestShare = 0;
    QString busiestName;
};

// Turns two snapshots of the same process into shares of a core. A thread that went from 3.0 to
// 4.5 CPU seconds in 2 seconds of wall time has a share of 0.75. wall must be greater than zero.
Usage usage(const std::map<QString, ThreadTimes> &before, const std::map<QString, ThreadTimes> &after, double wall)
{
    Usage result;
    for (const auto &[id, times] : after) {
        const auto earlier = before.find(id);
        // A thread missing from the first snapshot started after it, so all its time belongs to
        // the run.
        const double used = times.seconds - (earlier != before.end() ? earlier->second.seconds : 0);
        result.processShare += used / wall;
        // The comparison starts from zero, so the name stays empty when no thread used measurable
        // CPU time.
        if (used / wall > result.busiestShare) {
            result.busiestShare = used / wall;
            result.busiestName = times.name;
        }
    }
    return result;
}

// The process figure adds up its threads and can pass 100%: two threads at 75% each print as 150%.
void printUsage(const char *who, const Usage &usage)
{
    std::printf("  %-20s CPU %5.0f%% of one core; busiest thread \"%s\" %5.0f%%\n", who, usage.processShare * 100,
                qPrintable(usage.busiestName), usage.busiestShare * 100);
}

} // namespace

// Both error returns come before the endpoint line is printed, so a parent waiting in startChild()
// sees a failed start. The callbacks below capture locals by reference, which works because exec()
// returns before those locals go.
int servePush(const QString &vapidPublicKey)
{
    using namespace Corvane::Loopback;
    // A line per request would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("org.quarn.corvane.loopback.info=false"));
    const QByteArray key = PushServer::decodeVapidKey(vapidPublicKey);
    if (key.isEmpty()) {
        std::fputs("corvane_webpush_bench --serve-push: not a VAPID public key\n", stderr);
        return 2;
    }
    PushServer server;
    const QString token = PushServer::newUrlToken();
    server.setSubscriptionLookup([&](const QString &urlToken) -> std::optional<Subscription> {
        if (urlToken != token)
            return std::nullopt;
        return Subscription{key};
    });
    qint64 delivered = 0;
    // Answers at once, inside the handler, so the sender's round trip holds no waiting for an
    // application. The count covers the whole life of the process, including the parent's warm-up.
    server.setMessageHandler([&](const PushMessage &, const PushServer::Answer &answer) {
        ++delivered;
        answer(HandOver::delivered());
    });
    if (!server.listen()) {
        std::fprintf(stderr, "corvane_webpush_bench --serve-push: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("endpoint %s\n", qPrintable(server.endpoint(token)));
    // Standard output is buffered in blocks when it is a pipe. Without the flush the line would
    // stay here while the parent waits for it.
    std::fflush(stdout);
    // The parent closes our stdin when it is done.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &server, [&] {
        char buffer[64];
        // Zero means end of file and a negative value an error; both end the server. Bytes that do
        // arrive are read and dropped.
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            // A descriptor at end of file stays readable, so an enabled notifier would keep firing
            // until the loop ends.
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    std::printf("delivered %lld\n", static_cast<long long>(delivered));
    return 0;
}

QByteArray startChild(QProcess &child, const QString &program, const QStringList &arguments,
                      const QByteArray &prefix)
{
    // The child's error messages go straight to our stderr and can't mix with the line that is
    // parsed here.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    QByteArray line;
    // One deadline of 20 seconds for the whole line, not for each wait. The loop is needed because
    // a line may arrive in pieces; it also ends when the child exits, as waitForReadyRead() then
    // returns false.
    const QDeadlineTimer started(20000);
    while (!line.endsWith('\n') && !started.hasExpired() && child.waitForReadyRead(int(started.remainingTime())))
        line += child.readLine();
    if (!line.startsWith(prefix)) {
        std::fprintf(stderr, "corvane_webpush_bench: %s did not start\n", qPrintable(program));
        child.kill();
        child.waitForFinished();
        return {};
    }
    // With the prefix "port ", the line "port 8443" and its newline become "8443". Later output
    // stays in the process object for the caller to read.
    return line.mid(prefix.size()).trimmed();
}

bool measureFlight(const FlightOptions &options)
{
    // The child gets just the public half, on its command line; the private half stays with the
    // sender in this process.
    const Corvane::VapidKeyPair vapid = Corvane::VapidKeyPair::generate();
    QProcess server;
    const QString endpoint = QString::fromLatin1(startChild(
            server, QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-push"), vapid.publicKey()},
            "endpoint "));
    if (endpoint.isEmpty())
        return false;

    const Corvane::ContentEncryption receiver = Corvane::ContentEncryption::generateKeys();
    const Corvane::WebPushSubscription subscription(endpoint, receiver.publicKey(), receiver.authSecret());
    Corvane::WebPushSender sender(vapid, QStringLiteral("mailto:bench@example.org"));
    const Corvane::WebPushMessage message(QByteArray(100, 'x'));

    QEventLoop loop;
    int sent = 0;
    int finished = 0;
    int failed = 0;
    int total = 0;
    QString firstFailure;
    // A std::function, since the lambda has to call itself from the finished handler. Each
    // finished message starts the next, which keeps the number in flight constant until all are
    // sent.
    std::function<void()> sendOne = [&] {
        ++sent;
        Corvane::WebPushReply *reply = sender.send(subscription, message);
        QObject::connect(reply, &Corvane::WebPushReply::finished, &loop, [&, reply] {
            reply->deleteLater();
            ++finished;
            // The counter goes up only for a message that was not delivered, and the text is kept
            // for the first of them.
            if (reply->result() != Corvane::WebPushReply::Delivered && failed++ == 0)
                firstFailure = reply->errorString();
            if (sent < total)
                sendOne();
            else if (finished == total)
                loop.quit();
        });
    };
    // Used for the warm-up and the timed run alike. It resets sent and finished but not failed,
    // which keeps counting across both.
    const auto run = [&](int messages) {
        sent = finished = 0;
        total = messages;
        // The first window. With 3 messages and 2 in flight, two start here, the first to finish
        // starts the third, and the third finish ends the loop.
        for (int i = 0; i < qMin(options.inFlight, messages); ++i)
            sendOne();
        QTimer::singleShot(300000, &loop, &QEventLoop::quit); // bounded, whatever happens
        loop.exec();
    };

    run(qMin(500, options.messages)); // connections, caches and the JWT made before timing
    const int warmupFailed = failed;
    // Both snapshots are taken before the clock starts, and the closing ones after it is read, so
    // the time spent reading /proc is not in the wall time.
    const auto senderBefore = threadTimes(QCoreApplication::applicationPid());
    const auto serverBefore = threadTimes(server.processId());
    QElapsedTimer clock;
    clock.start();
    run(options.messages);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const Usage senderUsage = usage(senderBefore, threadTimes(QCoreApplication::applicationPid()), wall);
    const Usage serverUsage = usage(serverBefore, threadTimes(server.processId()), wall);

    // End of file on its stdin makes the child leave its event loop and print its count, so the
    // output is read only after it has finished.
    server.closeWriteChannel();
    server.waitForFinished(10000);
    const QByteArray report = server.readAllStandardOutput().trimmed();
    // The number sent here is from the timed run alone, while the server's own count includes the
    // warm-up: with the default options 20000 against 20500 when everything arrives.
    std::printf("\nSent %d messages of 100 bytes with VAPID to the loopback push server (own process), "
                "%d in flight: %.0f msg/s, %d not delivered (%d in the warm-up)%s%s.\n",
                finished, options.inFlight, finished / wall, failed - warmupFailed, warmupFailed,
                firstFailure.isEmpty() ? "" : "; first: ", qPrintable(firstFailure));
    std::printf("  push server says: %s\n", report.constData());
    printUsage("sender process", senderUsage);
    printUsage("push server process", serverUsage);
    const bool serverFirst = serverUsage.busiestShare > senderUsage.busiestShare;
    const Usage &first = serverFirst ? serverUsage : senderUsage;
    // From 90% of a core on, a single thread is taken as the limit of the rate.
    if (first.busiestShare >= 0.9)
        std::printf("  First to saturate: the %s (thread \"%s\" at %.0f%% of a core).\n",
                    serverFirst ? "push server process" : "sender process", qPrintable(first.busiestName),
                    first.busiestShare * 100);
    else
        std::printf("  Neither process saturates a core (busiest thread %.0f%%, in the %s): the rate is bound "
                    "by connections and round trips, not by CPU.\n",
                    first.busiestShare * 100, serverFirst ? "push server" : "sender");
    std::fflush(stdout);
    // Failures in the warm-up count here too.
    return failed == 0;
}

} // namespace CorvaneBench
