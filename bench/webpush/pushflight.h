// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEBENCH_PUSHFLIGHT_H
#define CORVANEBENCH_PUSHFLIGHT_H

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace CorvaneBench {

struct FlightOptions
{
    int messages = 20000;
    int inFlight = 64;
};

// Starts this program again as the loopback push server, sends to it with
// VAPID through WebPushSender with options.inFlight messages in flight, and
// prints messages per second and the CPU of both processes and of their
// busiest threads; false when the run failed.
bool measureFlight(const FlightOptions &options);

// Starts a child process and waits for its first line, which must start with
// prefix; returns the rest of that line, empty (with the child killed) when it
// did not come.
QByteArray startChild(QProcess &child, const QString &program, const QStringList &arguments,
                      const QByteArray &prefix);

// The child: a loopback push server whose one endpoint asks for VAPID with
// this public key. Prints "endpoint URL", then, once stdin closes,
// "delivered N" and exits 0.
int servePush(const QString &vapidPublicKey);

} // namespace CorvaneBench

#endif
