// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "busmonitor.h"

#include "privatebus.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace Corvane::Testing {

namespace {

// A connection name of its own makes connectToBus() open a separate connection, so the markers
// have another sender than the watched one and busCalls() leaves them out.
const QString markerConnection = QStringLiteral("corvane-busmonitor-marker");

} // namespace

BusMonitor::BusMonitor(const QString &watched)
    : m_watched(watched)
{
}

BusMonitor::~BusMonitor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Qt keeps a named connection until it is disconnected; left in place, a later monitor would
    // get this one back, even for another bus address.
    QDBusConnection::disconnectFromBus(markerConnection);
}

bool BusMonitor::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    if (program.isEmpty() || !PrivateBus::instance()) {
        m_error = QStringLiteral("no dbus-monitor on PATH (Debian's dbus-bin), or no private bus");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The match rule limits the output to method calls addressed to the bus itself; replies,
    // signals and calls between clients are not printed.
    m_process.start(program, {QStringLiteral("--address"), PrivateBus::instance()->address(),
                              QStringLiteral("type='method_call',destination='org.freedesktop.DBus'")});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("dbus-monitor did not start: %1").arg(m_process.errorString());
        return false;
    }
    // It becomes a monitor some time after it starts: markers sent before
    // then are never printed, so they are sent until one is.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // 50 attempts of up to 200 ms each wait about 10 s in all for output.
        if (sendMarker(200))
            return true;
    }
    m_error = QStringLiteral("dbus-monitor never showed a call: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
    return false;
}

bool BusMonitor::sync()
{
    return sendMarker(10000);
}

bool BusMonitor::sendMarker(int timeoutMs)
{
    QDBusConnection connection =
            QDBusConnection::connectToBus(PrivateBus::instance()->address(), markerConnection);
    // The counter keeps a late marker of an attempt that timed out from ending a later wait.
    // Numbers only grow, so a substring search is enough: looking for marker10 does not find an
    // earlier marker1.
    const QString marker = QStringLiteral("org.quarn.corvane.testing.marker%1").arg(++m_markers);
    QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << marker;
    // The reply is ignored; what matters is that the call passes over the bus and dbus-monitor
    // prints it.
    connection.call(call);
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains(marker.toUtf8())) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

// Parses what sendMarker() has gathered in m_output since the start and reads nothing new, so call
// sync() first to include the latest calls.
QStringList BusMonitor::busCalls() const
{
    // "method call time=... sender=:1.5 -> destination=org.freedesktop.DBus
    // serial=7 path=/org/freedesktop/DBus; interface=org.freedesktop.DBus; member=AddMatch"
    static const QRegularExpression line(
            QStringLiteral("^method call .* sender=(\\S+) -> destination=org\\.freedesktop\\.DBus .* member=(\\S+)$"),
            QRegularExpression::MultilineOption);
    QStringList members;
    for (auto match = line.globalMatch(QString::fromUtf8(m_output)); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        // Compares the whole sender: a watched ":1.5" does not match ":1.50".
        if (found.captured(1) == m_watched)
            members << found.captured(2);
    }
    return members;
}

} // namespace Corvane::Testing
