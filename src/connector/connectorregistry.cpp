// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connectorregistry_p.h"

#include "recentstrings_p.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <map>

namespace Corvane::ConnectorRegistry {

namespace {

// Keeps the process's connectors in one shared table that can be searched by serial, token or
// service name. The maps hold plain pointers they do not own and no lock guards them, so remove()
// has to run before a connector's memory goes. Answers find their connector through the token map,
// while events for all walk a snapshot() and check each entry with isLive().
struct Registry
{
    // Ordered by serial, which is the order of construction: removal and
    // lookup stay logarithmic with many connectors.
    std::map<quint64, ConnectorPrivate *> bySerial;
    QHash<QString, ConnectorPrivate *> byToken;
    QHash<QString, ConnectorPrivate *> byService;
    // Late answers come within moments of a move; a few dozen cover many moves.
    RecentStrings retired{64};
    quint64 nextSerial = 0;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

template <typename Key>
void eraseIfHeldBy(QHash<Key, ConnectorPrivate *> &index, const Key &key, ConnectorPrivate *connector)
{
    // The key may be absent or filed under another connector. One refused by claimService() can
    // still pass that name to remove(), and the first holder's entry must stay.
    const auto found = index.constFind(key);
    if (found != index.cend() && found.value() == connector)
        index.erase(found);
}

} // namespace

Entry add(ConnectorPrivate *connector)
{
    const quint64 serial = registry().nextSerial++;
    registry().bySerial.emplace(serial, connector);
    return {connector, serial};
}

void remove(const Entry &entry, const QString &token, const QString &service)
{
    Registry &r = registry();
    r.bySerial.erase(entry.serial);
    eraseIfHeldBy(r.byToken, token, entry.connector);
    eraseIfHeldBy(r.byService, service, entry.connector);
}

bool isEmpty()
{
    return registry().bySerial.empty();
}

bool claimService(ConnectorPrivate *connector, const QString &service)
{
    // The lookup inserts a null for a new name, which counts as free; assigning through the
    // reference files the connector.
    ConnectorPrivate *&holder = registry().byService[service];
    if (holder && holder != connector)
        return false;
    holder = connector;
    return true;
}

bool changeToken(ConnectorPrivate *connector, const QString &oldToken, const QString &newToken)
{
    Registry &r = registry();
    // Checked before anything is erased: if B holds "t2", moving A from "t1" to "t2" fails and
    // "t1" still finds A.
    if (!newToken.isEmpty()) {
        ConnectorPrivate *const holder = r.byToken.value(newToken);
        if (holder && holder != connector)
            return false;
    }
    if (!oldToken.isEmpty())
        eraseIfHeldBy(r.byToken, oldToken, connector);
    if (!newToken.isEmpty())
        r.byToken.insert(newToken, connector);
    return true;
}

ConnectorPrivate *holderOf(const QString &token)
{
    return token.isEmpty() ? nullptr : registry().byToken.value(token);
}

void retire(const QString &token)
{
    if (!token.isEmpty())
        registry().retired.insert(token);
}

bool isRetired(const QString &token)
{
    return registry().retired.contains(token);
}

std::vector<Entry> snapshot()
{
    std::vector<Entry> entries;
    entries.reserve(registry().bySerial.size());
    for (const auto &[serial, connector] : registry().bySerial)
        entries.push_back({connector, serial});
    return entries;
}

bool isLive(const Entry &entry)
{
    // The pointer is only compared, not dereferenced, so an entry whose connector is already
    // destroyed can be passed.
    const auto found = registry().bySerial.find(entry.serial);
    return found != registry().bySerial.end() && found->second == entry.connector;
}

} // namespace Corvane::ConnectorRegistry
