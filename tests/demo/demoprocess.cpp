// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "demoprocess.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace Corvane::Testing {

namespace {

// Runs the demo program under a home directory of the test's choosing, gathers its output and
// judges whether the printed subscription and self-test steps are well formed. Output builds up
// while the process runs, and finish() collects the remainder before the lines are split and
// parsed. Malformed base64url decodes to an empty array, which the size checks in isSubscription()
// then turn down.
QByteArray fromBase64Url(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

} // namespace

// Padding is left off, so 16 bytes give 22 characters and 65 bytes give 87.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reports no errors: a line that is not a JSON object leaves the fields empty, for
// isSubscription() to reject. The token is read from the endpoint's query.
DemoSubscription parseSubscription(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QJsonObject keys = object.value(QLatin1String("keys")).toObject();
    DemoSubscription subscription;
    subscription.endpoint = object.value(QLatin1String("endpoint")).toString();
    subscription.token =
        QUrlQuery(QUrl(subscription.endpoint)).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    subscription.p256dh = fromBase64Url(keys.value(QLatin1String("p256dh")).toString());
    subscription.auth = fromBase64Url(keys.value(QLatin1String("auth")).toString());
    return subscription;
}

bool isSubscription(const DemoSubscription &subscription)
{
    static const QRegularExpression endpoint(
        QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/message\\?token=[A-Za-z0-9_-]{32}$"));
    // The key must be an uncompressed P-256 point, 0x04 and two 32-byte coordinates, and the auth
    // secret 16 bytes.
    return endpoint.match(subscription.endpoint).hasMatch() && subscription.p256dh.size() == 65
        && subscription.p256dh.startsWith('\x04') && subscription.auth.size() == 16;
}

bool isPassedSelfTest(const QList<QByteArray> &output)
{
    const QList<QByteArray> titles{"Distributor", "Application registered", "Test registration",
                                   "Push service accepts", "Message comes back", "Clean-up"};
    // Seven lines are required: the subscription, then the six steps in this order. Checking the
    // count first keeps first() and at() within range.
    if (output.size() != titles.size() + 1 || !isSubscription(parseSubscription(output.first())))
        return false;
    for (int step = 0; step < titles.size(); ++step) {
        const QByteArray &line = output.at(step + 1);
        if (!line.startsWith(titles.at(step) + ": passed (") || !line.endsWith(')'))
            return false;
    }
    return true;
}

DemoProcess::DemoProcess(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Set, these two would take precedence over HOME and lead the demo to the user's real files.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    m_process.setProcessEnvironment(environment);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
}

// Takes effect only if called before start(), as a running process keeps the environment it was
// given.
void DemoProcess::setEnvironmentVariable(const QString &name, const QString &value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

void DemoProcess::start(const QStringList &arguments)
{
    m_process.start(QStringLiteral(CORVANE_DEMO_PATH), arguments);
}

// Gives -1 for a timeout as well as for a crash; after a timeout the process is left running.
int DemoProcess::finish()
{
    // waitForFinished() is false for a process that has ended already.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(demoProcessTimeout))
        return -1;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    // Picks up output that no readyRead signal has delivered yet.
    m_output += m_process.readAllStandardOutput();
    return m_process.exitCode();
}

QList<QByteArray> DemoProcess::outputLines() const
{
    // Output "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. Only one is
    // removed, so a blank last line still counts.
    QList<QByteArray> result = m_output.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Returns everything read so far, not just what is new, so repeated calls lose nothing.
QByteArray DemoProcess::errors()
{
    return m_errors += m_process.readAllStandardError();
}

} // namespace Corvane::Testing
