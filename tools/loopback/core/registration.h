// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTRATION_H
#define CORVANE_LOOPBACK_REGISTRATION_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace Corvane::Loopback {

// A push message the application has not taken yet.
struct KeptMessage
{
    QString id;
    QByteArray body;
    qint64 expires = 0; // ms since the epoch (RFC 8030 section 5.2): after this it is dropped unsent
};

struct Registration
{
    QString token;       // the connector's, never logged
    QString service;     // the application: its bus name, which owns the registration
    QString description;
    QString vapidKey;    // empty when the application server signs nothing
    int protocolVersion = 2; // of the Register call, so of the Connector interface called back
    QString secret;      // the endpoint's unguessable part
    // When the application last registered it or took one of its messages,
    // in ms since the epoch: a registration silent for too long expires.
    qint64 lastActive = 0;
    QList<KeptMessage> kept; // in the order they came
};

} // namespace Corvane::Loopback

#endif
