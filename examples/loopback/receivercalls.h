// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANELOOPBACK_RECEIVERCALLS_H
#define CORVANELOOPBACK_RECEIVERCALLS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace CorvaneLoopback::ReceiverCalls {

// Calls of org.quarn.corvane.MessageReceiver, the natives libcorvane bound,
// made through JNI exactly as a distributor app's Java code makes them.
// Each runs on the calling thread; false with *error set when Java threw or
// the method is missing.
bool newEndpoint(const QString &token, const QString &endpoint, QString *error);
bool registrationFailed(const QString &token, const QString &reason, QString *error);
bool unregistered(const QString &token, QString *error);
bool message(const QString &token, const QByteArray &body, const QString &messageId, QString *error);

} // namespace CorvaneLoopback::ReceiverCalls

#endif
