// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushtool.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QTest>

namespace Corvane::Testing {

namespace {

// This limits the wait for a started tool to exit. The wait for it to start is separate and uses
// Qt's own default.
constexpr int processTimeout = 30000; // ms

} // namespace

WebPushTool::Run WebPushTool::run(const QStringList &arguments, const QByteArray &input, Input after)
{
    QProcess process;
    process.start(QStringLiteral(CORVANE_WEBPUSH_TOOL), arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    if (after == Input::Closed)
        process.closeWriteChannel();
    // qWaitFor() handles events between its checks. A blocking waitForFinished() would stall a
    // server on this thread, and the tool would then wait for an answer until the timeout.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, processTimeout)) {
        process.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it still runs.
        // The result keeps its -1 and stays without output.
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() means nothing, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

namespace {

// The exit status, with everything the run printed in output.
int merged(const WebPushTool::Run &run, QByteArray *output)
{
    *output = run.output + run.errors;
    return run.exitCode;
}

} // namespace

WebPushTool::VapidKeys WebPushTool::generateVapidKeys(QByteArray *output)
{
    if (merged(run({QStringLiteral("generate-vapid-keys"), QStringLiteral("--json")}), output) != 0)
        return {};
    const QJsonObject keys = QJsonDocument::fromJson(*output).object();
    // Text that does not parse as a JSON object gives an empty object here, hence two empty
    // strings, for which isEmpty() is true.
    return {keys.value(QLatin1String("publicKey")).toString(), keys.value(QLatin1String("privateKey")).toString()};
}

int WebPushTool::send(const QString &endpoint, const QString &p256dh, const QString &auth, const QString &payload,
                      const VapidKeys &keys, QByteArray *output, int ttl)
{
    // Base64url text may begin with a dash. Joined to its option by an equals sign, it cannot pass
    // for an option itself.
    QStringList arguments{QStringLiteral("send-notification"),
                          QStringLiteral("--endpoint=") + endpoint,
                          QStringLiteral("--key=") + p256dh,
                          QStringLiteral("--auth=") + auth,
                          QStringLiteral("--payload=") + payload,
                          QStringLiteral("--ttl=%1").arg(ttl)};
    if (!keys.isEmpty()) {
        arguments << QStringLiteral("--vapid-subject=mailto:ctest@example.invalid")
                  << QStringLiteral("--vapid-pubkey=") + keys.publicKey
                  << QStringLiteral("--vapid-pvtkey=") + keys.privateKey;
    }
    return merged(run(arguments), output);
}

} // namespace Corvane::Testing
