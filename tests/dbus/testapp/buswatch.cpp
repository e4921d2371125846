// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "buswatch.h"

#include "eventlog.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace {

// Listens for the local signal that reports the loss of the session bus, logs it, and lets a
// single-shot timer quit the application 10000 ms later, with the event loop still running
// meanwhile.
constexpr int lastWordsMs = 10000;

} // namespace

BusWatch::BusWatch(QObject *parent)
    : QObject(parent)
{
    m_lastWords.setSingleShot(true);
    m_lastWords.setInterval(lastWordsMs);
    connect(&m_lastWords, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    // The empty service name sets no sender to match: the D-Bus library raises this signal inside
    // the process.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                          QStringLiteral("org.freedesktop.DBus.Local"),
                                          QStringLiteral("Disconnected"), this, SLOT(disconnected()));
}

void BusWatch::disconnected()
{
    EventLog::write("disconnected", {});
    m_lastWords.start();
}
