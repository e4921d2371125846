// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_BUSMONITOR_H
#define CORVANE_BUSMONITOR_H

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Corvane::Testing {

// Watches, through dbus-monitor on the test's bus, the calls one connection
// makes to dbus-daemon itself (GetNameOwner, AddMatch, RemoveMatch, ...),
// so that a test can count what its operations cost on the bus.
class BusMonitor
{
public:
    // watched: the unique name of the connection whose calls count.
    explicit BusMonitor(const QString &watched);
    ~BusMonitor();

    // Starts dbus-monitor and waits until it sees the bus; false, with
    // errorString(), when it cannot.
    bool start();
    QString errorString() const { return m_error; }

    // Waits until dbus-monitor has printed everything the bus routed before
    // this call: a marker call from a connection of its own comes back
    // through it.
    bool sync();
    // The members of the watched connection's calls to dbus-daemon so far, in order.
    QStringList busCalls() const;

private:
    bool sendMarker(int timeoutMs);

    QString m_watched;
    QProcess m_process;
    QByteArray m_output;
    QString m_error;
    int m_markers = 0;
};

} // namespace Corvane::Testing

#endif
