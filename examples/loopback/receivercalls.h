// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANELOOPBACK_RECEIVERCALLS_H
#define CORVANELOOPBACK_RECEIVERCALLS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace CorvaneLoopback::ReceiverCalls {

// The loopback distributor's answers, sent by its package on the simulated
// Android device as broadcasts to the application that registered the token,
// whose Corvane Java side hands them to libcorvane's natives. message()
// returns once the application's receiver has handed the message over.
// False with *error set when Java threw (for one, a token that no
// application registered) or the method is missing.
bool newEndpoint(const QString &token, const QString &endpoint, QString *error);
bool registrationFailed(const QString &token, const QString &reason, QString *error);
bool unregistered(const QString &token, QString *error);
bool message(const QString &token, const QByteArray &body, const QString &messageId, QString *error);

} // namespace CorvaneLoopback::ReceiverCalls

#endif
