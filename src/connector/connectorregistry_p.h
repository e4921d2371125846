// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_CONNECTORREGISTRY_P_H
#define CORVANE_CONNECTORREGISTRY_P_H

#include <QtCore/QString>

#include <vector>

namespace Corvane {

class ConnectorPrivate;

// The live connectors of the process: in the order of their construction,
// by the token each holds and by service name. Used on the application's
// thread only, where the connectors live.
namespace ConnectorRegistry {

struct Entry
{
    ConnectorPrivate *connector;
    quint64 serial; // tells a connector from a later one at the same address
};

// The last step of a connector's construction and the first of its
// destruction: remove() takes the token and service name it holds then.
Entry add(ConnectorPrivate *connector);
void remove(const Entry &entry, const QString &token, const QString &service);
bool isEmpty();

// False when another live connector uses the service name: two would make
// their own tokens and keys and overwrite each other's state file.
bool claimService(ConnectorPrivate *connector, const QString &service);

// Files connector under newToken instead of oldToken (either may be empty).
// False, with nothing changed, when another live connector holds newToken.
bool changeToken(ConnectorPrivate *connector, const QString &oldToken, const QString &newToken);
// The live connector that holds token, or null.
ConnectorPrivate *holderOf(const QString &token);
// A token a connector gave up when it moved to another distributor, whose
// answers may still come; the last few are remembered.
void retire(const QString &token);
bool isRetired(const QString &token);

// The connectors live now, in construction order, for an event that
// concerns them all; isLive() tells which are left after a handler ran.
std::vector<Entry> snapshot();
bool isLive(const Entry &entry);

} // namespace ConnectorRegistry

// Offers an event to every connector live on entry, in construction order.
// Handlers may create or destroy connectors: a destroyed one is skipped, and
// one created meanwhile does not get this event.
template <typename Handler>
void forEachLiveConnector(const Handler &handler)
{
    for (const ConnectorRegistry::Entry &entry : ConnectorRegistry::snapshot()) {
        if (ConnectorRegistry::isLive(entry))
            handler(entry.connector);
    }
}

} // namespace Corvane

#endif
