// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_LIVECONNECTORS_P_H
#define CORVANE_LIVECONNECTORS_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Corvane {

class ConnectorPrivate;

// The process-wide list of live connectors, in the order of construction.
void addLiveConnector(ConnectorPrivate *connector);
void removeLiveConnector(ConnectorPrivate *connector);

// The events a distributor sends, offered to every live connector. They may
// be called from any thread: off the application's thread the event is
// queued to it (the arguments are copied), so connectors only ever run there.
namespace DistributorEvents {

// False when no connector could hear an event, so a road can skip the work
// of converting its arguments.
bool anyoneListens();

void newEndpoint(const QString &token, const QString &endpoint);
void registrationFailed(const QString &token, const QString &reason);
void unregistered(const QString &token);
// On the application's thread the message is used as it is, so it may be a
// raw view of the road's own buffer; a queued one gets bytes of its own.
void message(const QString &token, const QByteArray &message, const QString &messageId);

} // namespace DistributorEvents
} // namespace Corvane

#endif
