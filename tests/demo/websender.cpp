// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "websender.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QTest>

namespace Corvane::Testing {

namespace {

constexpr int processTimeout = 30000; // ms

} // namespace

bool WebSender::isAvailable()
{
#ifdef CORVANE_WEBPUSH_DIR
    return true;
#else
    return false;
#endif
}

// Without CORVANE_WEBPUSH_DIR the three paths stay empty, so isAvailable() has to be asked before
// anything is run.
WebSender::WebSender()
#ifdef CORVANE_WEBPUSH_DIR
    : m_directory(QStringLiteral(CORVANE_WEBPUSH_DIR))
    , m_node(QStringLiteral(CORVANE_NODE))
    , m_script(QStringLiteral(CORVANE_SENDER_SCRIPT))
#endif
{
}

int WebSender::node(const QStringList &arguments, QByteArray *output) const
{
    QProcess process;
    process.setWorkingDirectory(m_directory);
    process.start(m_node, arguments);
    const QDeadlineTimer deadline(processTimeout);
    // Waits in steps of 10 ms through qWait(), because waitForFinished() would block this thread's
    // event loop.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        // The killed process is waited for before QProcess is destroyed. The caller's output stays
        // untouched on this path.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *output = process.readAllStandardOutput() + process.readAllStandardError();
    // A crash has no useful exit code and is reported as -1, like a timeout.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

WebSender::VapidKeys WebSender::generateVapidKeys(QByteArray *output) const
{
    // A timeout, a crash and a non-zero exit code all end in empty keys.
    if (node({m_directory + QStringLiteral("/node_modules/web-push/src/cli.js"),
              QStringLiteral("generate-vapid-keys"), QStringLiteral("--json")},
             output)
        != 0)
        return {};
    // Text that is not a JSON object parses to an empty one, which gives empty strings and so keys
    // whose isEmpty() is true.
    const QJsonObject keys = QJsonDocument::fromJson(*output).object();
    return {keys.value(QLatin1String("publicKey")).toString(), keys.value(QLatin1String("privateKey")).toString()};
}

int WebSender::send(const QString &endpoint, const QString &p256dh, const QString &auth, const QString &payload,
                    const VapidKeys &keys, QByteArray *output, int ttl) const
{
    // The arguments reach node without a shell, so spaces and quotes in the payload need no
    // escaping.
    QStringList arguments{m_script,
                          QStringLiteral("--endpoint=") + endpoint,
                          QStringLiteral("--key=") + p256dh,
                          QStringLiteral("--auth=") + auth,
                          QStringLiteral("--payload=") + payload,
                          QStringLiteral("--ttl=%1").arg(ttl)};
    // isEmpty() is true when either half is missing, so the three options are passed together or
    // not at all.
    if (!keys.isEmpty()) {
        arguments << QStringLiteral("--vapid-subject=mailto:ctest@example.invalid")
                  << QStringLiteral("--vapid-pubkey=") + keys.publicKey
                  << QStringLiteral("--vapid-pvtkey=") + keys.privateKey;
    }
    return node(arguments, output);
}

} // namespace Corvane::Testing
