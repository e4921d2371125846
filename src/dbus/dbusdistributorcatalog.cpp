// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbusdistributorcatalog_p.h"

#include "dbussession_p.h"

namespace Corvane::DBus {

namespace {

// Forwards queries and the user's choice to the process's Session and keeps no state of its own;
// without a QCoreApplication there is no Session, and the answers are then empty or false.
const QString distributorPrefix = QStringLiteral("org.unifiedpush.Distributor.");

} // namespace

QStringList DBusDistributorCatalog::available()
{
    Session *session = Session::instance();
    return session ? session->distributors() : QStringList();
}

QString DBusDistributorCatalog::displayName(const QString &id)
{
    // An id that is not listed gives an empty name; a listed "org.unifiedpush.Distributor.Example"
    // gives "Example".
    return available().contains(id) ? id.mid(distributorPrefix.size()) : QString();
}

QString DBusDistributorCatalog::current()
{
    Session *session = Session::instance();
    return session ? session->currentDistributor() : QString();
}

QString DBusDistributorCatalog::chosen()
{
    Session *session = Session::instance();
    return session ? session->chosenDistributor() : QString();
}

bool DBusDistributorCatalog::isForced()
{
    Session *session = Session::instance();
    // Setting UNIFIEDPUSH_DISTRIBUTOR is not enough: the distributor it names must also be the
    // selected one.
    return session && session->isForced();
}

bool DBusDistributorCatalog::select(const QString &id)
{
    Session *session = Session::instance();
    // An empty id clears the choice.
    return session && session->select(id);
}

bool DBusDistributorCatalog::linkDefault()
{
    return false; // the desktop has no default distributor to link to
}

void DBusDistributorCatalog::refresh()
{
    // NameOwnerChanged keeps the list current.
}

} // namespace Corvane::DBus
