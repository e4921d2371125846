// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "sendcost.h"

#include "fakepushservice.h"
#include "pushflight.h"
#include "webpushsender_p.h"

#include <Corvane/contentencryption.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace CorvaneBench {

namespace {

// CPU seconds of this whole process, all threads (libcurl's resolver too).
double processCpuSeconds()
{
    // RUSAGE_SELF leaves out child processes, so the push services and the npm run, which are
    // processes of their own, don't add to our cost.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added as whole seconds and microseconds: 1 + 2 seconds and 300000 +
    // 400000 microseconds give 3.7.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Works on a copy, so the caller's values keep their order by round. 3, 1, 2 gives 2; 4, 1, 2, 3
// gives 2.5, the mean of the middle two; no values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

struct Latencies
{
    double p50 = 0, p90 = 0, p99 = 0; // ms
};

Latencies percentiles(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Takes a measured value, without interpolation. Of 10 sorted values p50 is index 5, while
        // p90 and p99 are both index 9. The bound keeps the index inside the vector, and an empty
        // one gives 0.
        return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * double(values.size())))];
    };
    return {at(0.5), at(0.9), at(0.99)};
}

struct Flight
{
    // Seconds from before the first send to the end of the event loop.
    double wall = 0;
    // CPU seconds of the whole process over the same span, so nothing else should be working in
    // this process during a flight.
    double cpu = 0;
    int delivered = 0;
    int failed = 0;
    // Error text of the first message that was not delivered; empty when there was none.
    QString firstFailure;
    Latencies latencies;
};

// Sends `messages` with `inFlight` under way, a new one as each finishes.
Flight fly(Corvane::WebPushSender &sender, const Corvane::WebPushSubscription &subscription,
           const Corvane::WebPushMessage &message, int messages, int inFlight)
{
    Flight flight;
    QEventLoop loop;
    int sent = 0;
    int finished = 0;
    std::vector<double> latencies;
    // Room for all results up front, so that the vector doesn't grow and copy during the
    // measurement.
    latencies.reserve(size_t(messages));
    QElapsedTimer clock;
    std::function<void()> sendOne = [&] {
        ++sent;
        // Read before send(), so a latency includes the preparation of the message and not just
        // the network.
        const qint64 sentAt = clock.nsecsElapsed();
        Corvane::WebPushReply *reply = sender.send(subscription, message);
        // sentAt is captured by value because each message has its own. The loop is the context
        // object: if the time limit ends the flight early, its destruction cuts the connections,
        // and late replies can't reach locals that are gone.
        QObject::connect(reply, &Corvane::WebPushReply::finished, &loop, [&, reply, sentAt] {
            latencies.push_back(double(clock.nsecsElapsed() - sentAt) / 1e6);
            reply->deleteLater();
            ++finished;
            if (reply->result() == Corvane::WebPushReply::Delivered)
                ++flight.delivered;
            else if (flight.failed++ == 0)
                flight.firstFailure = reply->errorString();
            // Refills the window while messages remain. After the last send the remaining replies
            // drain, and the one that completes the count ends the loop.
            if (sent < messages)
                sendOne();
            else if (finished == messages)
                loop.quit();
        });
    };
    const double cpuBefore = processCpuSeconds();
    // Must come before the first sendOne(), which reads this clock.
    clock.start();
    for (int i = 0; i < qMin(inFlight, messages); ++i)
        sendOne();
    QTimer::singleShot(300000, &loop, &QEventLoop::quit); // bounded, whatever happens
    loop.exec();
    flight.wall = double(clock.nsecsElapsed()) / 1e9;
    flight.cpu = processCpuSeconds() - cpuBefore;
    flight.latencies = percentiles(std::move(latencies));
    return flight;
}

// CPU seconds per message of what send() does before the network.
double preparationCost(Corvane::WebPushSender &sender, const Corvane::WebPushSubscription &subscription,
                       const Corvane::WebPushMessage &message, int messages)
{
    // Reaches into the sender's private part to call prepare() by itself, so that its cost is
    // measured with no request being made.
    Corvane::WebPushSenderPrivate *d = Corvane::WebPushSenderPrivate::get(&sender);
    // Summing the body sizes, and testing the sum below, keeps the results in use so that the work
    // can't be dropped as dead code.
    qsizetype sink = 0;
    const double before = processCpuSeconds();
    for (int i = 0; i < messages; ++i)
        sink += d->prepare(subscription, message).body.size();
    const double used = processCpuSeconds() - before;
    // With no messages the sum is 0, and the function returns 0 instead of dividing by zero.
    return sink > 0 ? used / messages : 0;
}

// True only when the file opened and write() took every byte. An existing file is replaced.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The URL alphabet without padding: the single byte 0xff becomes "_w" rather than "/w==".
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Returns false when the setup or the npm comparison fails. Missed goals and our own undelivered
// messages are printed but leave the result true.
bool measureSendCost(const CostOptions &options)
{
    const Corvane::VapidKeyPair vapid = Corvane::VapidKeyPair::generate();
    const QString subject = QStringLiteral("mailto:bench@example.org");
    const Corvane::ContentEncryption receiver = Corvane::ContentEncryption::generateKeys();
    const Corvane::WebPushMessage message(QByteArray(100, 'x'));

    // HTTP/1.1, kept connections: the loopback push server in a process of its own.
    QProcess loopback;
    const QString loopbackEndpoint = QString::fromLatin1(startChild(
            loopback, QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-push"), vapid.publicKey()},
            "endpoint "));
    // HTTP/2 over TLS: Node's http2 module with a certificate made here.
    QTemporaryDir directory;
    QSslCertificate certificate;
    QSslKey key;
    const QString certificatePath = directory.filePath(QStringLiteral("certificate.pem"));
    const QString keyPath = directory.filePath(QStringLiteral("key.pem"));
    // Stops at the first step that fails: the certificate must exist before its PEM text can be
    // written, and the directory before either file.
    if (loopbackEndpoint.isEmpty() || !directory.isValid() || !Corvane::Testing::makeCertificate(&certificate, &key)
        || !writeFile(certificatePath, certificate.toPem()) || !writeFile(keyPath, key.toPem())) {
        std::fputs("corvane_webpush_bench: could not set up the push services\n", stderr);
        return false;
    }
    QProcess node;
    // The script gets the certificate and key paths and reports its port on the first line, which
    // startChild() waits for. That way no request is made before the port is known.
    const QByteArray port = startChild(node, QStringLiteral(CORVANE_BENCH_NODE),
                                       {QStringLiteral(CORVANE_BENCH_H2_SCRIPT), certificatePath, keyPath}, "port ");
    if (port.isEmpty())
        return false;
    const QString tlsEndpoint = QStringLiteral("https://127.0.0.1:%1/push/bench").arg(QString::fromLatin1(port));

    const Corvane::WebPushSubscription overHttp1(loopbackEndpoint, receiver.publicKey(), receiver.authSecret());
    const Corvane::WebPushSubscription overHttp2(tlsEndpoint, receiver.publicKey(), receiver.authSecret());
    // Separate senders, so that each transport is measured with its own connections and settings.
    Corvane::WebPushSender http1Sender(vapid, subject);
    Corvane::WebPushSender http2Sender(vapid, subject);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificate was made here and no system authority vouches for it. Adding it to the
    // trusted ones lets the TLS check pass without switching the check off.
    tls.addCaCertificate(certificate);
    http2Sender.setSslConfiguration(tls);
    // The same with the encryption on worker threads.
    Corvane::WebPushSender workersSender(vapid, subject);
    workersSender.setSslConfiguration(tls);
    workersSender.setThreadCount(options.threads);

    // The npm run gets the same endpoint, receiver keys, payload and VAPID keys as our senders, so
    // the rates compare like work. Binary values travel as base64url text, since JSON can't hold
    // raw bytes.
    const QJsonObject npmInput{
            {QStringLiteral("subscription"),
             QJsonObject{{QStringLiteral("endpoint"), tlsEndpoint},
                         {QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), base64Url(receiver.publicKey())},
                                                              {QStringLiteral("auth"), base64Url(receiver.authSecret())}}}}},
            {QStringLiteral("payload"), base64Url(message.payload())},
            {QStringLiteral("vapid"), QJsonObject{{QStringLiteral("subject"), subject},
                                                  {QStringLiteral("publicKey"), vapid.publicKey()},
                                                  {QStringLiteral("privateKey"), QString::fromLatin1(vapid.privateKey())}}},
            {QStringLiteral("messages"), options.npmMessages},
            {QStringLiteral("inFlight"), options.inFlight},
            {QStringLiteral("warmup"), qMin(200, options.npmMessages)}};
    // Runs the npm script once in a new process and returns its JSON report. A failed start, a
    // timeout, a nonzero exit code or output that isn't a JSON object all give an empty object,
    // which the round loop treats as failure.
    const auto runNpm = [&]() -> QJsonObject {
        QProcess npm;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // NODE_PATH lets Node find the package outside the script's own directory, and
        // NODE_EXTRA_CA_CERTS makes it trust the certificate made above. Both are added to the
        // inherited environment.
        environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(CORVANE_BENCH_NPM_DIR "/node_modules"));
        environment.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), certificatePath);
        npm.setProcessEnvironment(environment);
        npm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        npm.start(QStringLiteral(CORVANE_BENCH_NODE), {QStringLiteral(CORVANE_BENCH_NPM_SEND_SCRIPT)});
        npm.write(QJsonDocument(npmInput).toJson(QJsonDocument::Compact));
        // Sends end of file after the JSON, so that a reader of stdin can tell the input is
        // complete.
        npm.closeWriteChannel();
        if (!npm.waitForFinished(300000) || npm.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(npm.readAllStandardOutput()).object();
    };

    // Warm-up: connections, the JWT, the caches.
    fly(http1Sender, overHttp1, message, 500, options.inFlight);
    fly(http2Sender, overHttp2, message, 500, options.inFlight);
    fly(workersSender, overHttp2, message, 500, options.inFlight);
    preparationCost(http1Sender, overHttp1, message, 500);

    // One entry per round; the summary prints medians, so a single disturbed round has little
    // weight. The flights below are overwritten each round, which is why the latencies in the
    // table come from the last one.
    std::vector<double> preparation, http1Cost, http2Cost, http1Rate, http2Rate, npmRate, workersRate;
    Flight lastHttp1, lastHttp2, lastWorkers;
    QJsonObject lastNpm;
    int failed = 0;
    QString firstFailure;
    std::printf("\nSending, %d rounds (each: preparation alone, %d messages over HTTP/1.1, %d over HTTP/2, %d with npm "
                "web-push), %d in flight, 100-byte payload, VAPID on:\n",
                options.rounds, options.messages, options.messages, options.npmMessages, options.inFlight);
    for (int round = 0; round < options.rounds; ++round) {
        // The measurements run one after another, never side by side: CPU time is taken for the
        // whole process, and overlapping flights would be charged to each other.
        preparation.push_back(preparationCost(http1Sender, overHttp1, message, options.messages));
        lastHttp1 = fly(http1Sender, overHttp1, message, options.messages, options.inFlight);
        lastHttp2 = fly(http2Sender, overHttp2, message, options.messages, options.inFlight);
        lastWorkers = fly(workersSender, overHttp2, message, options.messages, options.inFlight);
        lastNpm = runNpm();
        // The text is taken only while the total is still zero, so it belongs to the first failing
        // flight of the whole run, in the order listed.
        for (const Flight *flight : {&lastHttp1, &lastHttp2, &lastWorkers}) {
            if (flight->failed > 0 && failed == 0)
                firstFailure = flight->firstFailure;
            failed += flight->failed;
        }
        // Ends the whole measurement, as a rate from an incomplete npm run could not be compared
        // with ours.
        if (lastNpm.isEmpty() || lastNpm.value(QStringLiteral("failed")).toInt() > 0) {
            std::fputs("corvane_webpush_bench: npm web-push did not deliver every message\n", stderr);
            return false;
        }
        // CPU time of the whole flight over the messages delivered: 0.8 seconds for 20000 messages
        // is 40 us each. The lower bound of 1 avoids dividing by zero when nothing was delivered.
        http1Cost.push_back(lastHttp1.cpu / qMax(1, lastHttp1.delivered));
        http2Cost.push_back(lastHttp2.cpu / qMax(1, lastHttp2.delivered));
        // Only delivered messages count towards a rate, so failures lower it.
        http1Rate.push_back(lastHttp1.delivered / lastHttp1.wall);
        http2Rate.push_back(lastHttp2.delivered / lastHttp2.wall);
        workersRate.push_back(lastWorkers.delivered / lastWorkers.wall);
        npmRate.push_back(lastNpm.value(QStringLiteral("delivered")).toDouble()
                          / lastNpm.value(QStringLiteral("seconds")).toDouble());
        std::printf("  round %d: CPU/message preparation %.1f us, HTTP/1.1 %.1f us, HTTP/2 %.1f us; "
                    "rates HTTP/1.1 %.0f/s, HTTP/2 %.0f/s, HTTP/2 with %d threads %.0f/s, npm web-push %.0f/s; "
                    "NetworkError %d, %d, %d\n",
                    round + 1, preparation.back() * 1e6, http1Cost.back() * 1e6, http2Cost.back() * 1e6,
                    http1Rate.back(), http2Rate.back(), options.threads, workersRate.back(), npmRate.back(),
                    lastHttp1.failed, lastHttp2.failed, lastWorkers.failed);
    }
    // The loopback server leaves its event loop when its stdin closes. Both pipes are closed
    // before the first wait, so neither process has to wait for the other to end.
    loopback.closeWriteChannel();
    node.closeWriteChannel();
    loopback.waitForFinished(10000);
    node.waitForFinished(10000);

    // The base of both cost ratios below: what a message costs before any network work.
    const double prepared = median(preparation);
    const QJsonObject npmLatencies = lastNpm.value(QStringLiteral("latencies")).toObject();
    std::printf("\nMedians                                  CPU/msg    msg/s   latency p50 / p90 / p99 (last round)\n");
    std::printf("preparation (what send() does first)   %6.1f us\n", prepared * 1e6);
    std::printf("HTTP/1.1, kept connections, loopback   %6.1f us  %7.0f   %.2f / %.2f / %.2f ms\n",
                median(http1Cost) * 1e6, median(http1Rate), lastHttp1.latencies.p50, lastHttp1.latencies.p90,
                lastHttp1.latencies.p99);
    std::printf("HTTP/2 over TLS, Node's http2 module   %6.1f us  %7.0f   %.2f / %.2f / %.2f ms\n",
                median(http2Cost) * 1e6, median(http2Rate), lastHttp2.latencies.p50, lastHttp2.latencies.p90,
                lastHttp2.latencies.p99);
    // No CPU cost is collected for the worker and npm rows. The empty string padded to 9
    // characters fills the width of "%6.1f us" and keeps the columns aligned.
    std::printf("HTTP/2, encrypting on %d threads         %9s  %7.0f   %.2f / %.2f / %.2f ms\n", options.threads, "",
                median(workersRate), lastWorkers.latencies.p50, lastWorkers.latencies.p90, lastWorkers.latencies.p99);
    std::printf("npm web-push sendNotification, same    %9s  %7.0f   %.2f / %.2f / %.2f ms\n", "", median(npmRate),
                npmLatencies.value(QStringLiteral("p50")).toDouble(), npmLatencies.value(QStringLiteral("p90")).toDouble(),
                npmLatencies.value(QStringLiteral("p99")).toDouble());
    // atMost picks the direction of the test, and a ratio equal to the limit counts as met.
    const auto goal = [](double ratio, double limit, bool atMost) {
        return (atMost ? ratio <= limit : ratio >= limit) ? "met" : "NOT met";
    };
    // 50 us per delivered message against 40 us of preparation gives 1.25: the network side then
    // adds a quarter to the cost of preparing.
    const double ratio1 = median(http1Cost) / prepared;
    const double ratio2 = median(http2Cost) / prepared;
    // Both sides send to the same Node server over TLS, so the quotient compares the clients and
    // not the services.
    const double versusNpm = median(http2Rate) / median(npmRate);
    std::printf("CPU per delivered message / preparation, HTTP/1.1   %5.2f  (goal <= 1.50: %s)\n", ratio1,
                goal(ratio1, 1.5, true));
    std::printf("CPU per delivered message / preparation, HTTP/2     %5.2f  (goal <= 1.50: %s)\n", ratio2,
                goal(ratio2, 1.5, true));
    std::printf("rate over TLS / npm web-push sendNotification       %5.2f  (goal >= 5.00: %s)\n", versusNpm,
                goal(versusNpm, 5, false));
    // Shows what the worker threads bring: above 1 they raise the rate over the sender that was
    // left at its default thread count. No goal depends on it.
    std::printf("rate with %d encryption threads / with none (HTTP/2)  %5.2f  (for information)\n", options.threads,
                median(workersRate) / median(http2Rate));
    // Not lost: each ended as NetworkError, which an application server sends again.
    if (failed > 0)
        std::printf("%d messages of ours ended NetworkError (of %d); first: %s\n", failed,
                    3 * options.rounds * options.messages, qPrintable(firstFailure));
    std::fflush(stdout);
    return true;
}

} // namespace CorvaneBench
