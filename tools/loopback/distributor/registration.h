// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTRATION_H
#define CORVANE_LOOPBACK_REGISTRATION_H

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

namespace Corvane::Loopback {

// A push message the application has not acknowledged yet.
struct KeptMessage
{
    QString id;
    QByteArray body;
    QDateTime expires; // RFC 8030 section 5.2: after this it is dropped unsent
};

struct Registration
{
    static constexpr qsizetype maxKeptMessages = 100;

    QString token;       // the connector's, never logged
    QString service;     // the application's bus name, which owns the registration
    QString description;
    QString vapidKey;    // empty when the application server signs nothing
    int protocolVersion = 2; // of the Register call, so of the Connector interface called back
    QString secret;      // the endpoint's unguessable part
    QList<KeptMessage> kept;
};

} // namespace Corvane::Loopback

#endif
