// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/distributors.h>

#include "distributorcatalog_p.h"
#include "distributors_p.h"
#include "logging_p.h"

#include <Corvane/connector.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace Corvane {

namespace {

// Puts one QObject per process in front of the road's catalog and turns the road's news into
// signals. Queries and requests go straight to the catalog; only the values last announced are
// kept here. Creating the object records them as a baseline, and the announce functions compare
// the catalog with it later.
QPointer<Distributors> theInstance;

// What the object last told: its signals say that something changed, so
// each road's news is held against it.
struct Announced
{
    QStringList available;
    QString current;
    QString chosen;
    bool forced = false;
};
Announced announced;

// A link that Android never starts (it blocks activity starts from the
// background without a word) would leave linkDefault() without its end:
// after the distributor timeout the end is told anyway. A result that
// comes later is still taken.
QPointer<QTimer> linkTimer;

// Stores what it reads as well as comparing it, so a change counts once: current going from "a" to
// "b" gives true, and the next call false.
bool takeCurrent()
{
    DistributorCatalog &catalog = distributorCatalog();
    // Copied first so that available, which announceAvailable() compares separately, survives the
    // assignment back.
    Announced now = announced;
    now.current = catalog.current();
    now.chosen = catalog.chosen();
    now.forced = catalog.isForced();
    const bool changed = now.current != announced.current || now.chosen != announced.chosen
            || now.forced != announced.forced;
    announced = now;
    return changed;
}

} // namespace

DistributorCatalog::~DistributorCatalog() = default;

DistributorCatalog &distributorCatalog()
{
    // Never destroyed: connectors and the bus may outlive any owner here.
    static DistributorCatalog *const catalog = createDistributorCatalog().release();
    return *catalog;
}

Distributors *Distributors::instance()
{
    // The application owns the object as its parent; once it is deleted the QPointer reads null,
    // and a later application gets a new one.
    if (!theInstance && QCoreApplication::instance()) {
        announced.available = distributorCatalog().available();
        takeCurrent();
        theInstance = new Distributors(QCoreApplication::instance());
    }
    return theInstance;
}

// Its state is the road's, in the catalog: the object only presents it.
Distributors::Distributors(QObject *parent)
    : QObject(parent)
{
}

Distributors::~Distributors() = default;

QStringList Distributors::available() const
{
    return distributorCatalog().available();
}

QString Distributors::displayName(const QString &id) const
{
    return distributorCatalog().displayName(id);
}

QString Distributors::current() const
{
    return distributorCatalog().current();
}

QString Distributors::chosen() const
{
    return distributorCatalog().chosen();
}

bool Distributors::isForced() const
{
    return distributorCatalog().isForced();
}

bool Distributors::select(const QString &id)
{
    // Emits nothing itself: currentChanged() comes only through announceCurrent().
    return distributorCatalog().select(id);
}

bool Distributors::linkDefault()
{
    if (!distributorCatalog().linkDefault())
        return false;
    if (!linkTimer) {
        linkTimer = new QTimer(this);
        linkTimer->setSingleShot(true);
        connect(linkTimer, &QTimer::timeout, this, [] {
            qCWarning(logCategory,
                      "The link to the default distributor did not end within %d ms: Android may have blocked its "
                      "start from the background",
                      Connector::distributorTimeout());
            DistributorsPrivate::announceCurrent(DistributorsPrivate::Announcement::Always);
        });
    }
    linkTimer->start(Connector::distributorTimeout());
    return true;
}

void Distributors::refresh()
{
    distributorCatalog().refresh();
}

void DistributorsPrivate::announceAvailable()
{
    if (!theInstance)
        return;
    QStringList available = distributorCatalog().available();
    // Order counts: the same ids in another sequence are a change.
    if (available == announced.available)
        return;
    // Stored before the signal, so a slot that leads back here finds nothing new to tell.
    announced.available = std::move(available);
    Q_EMIT theInstance->availableChanged();
}

void DistributorsPrivate::linkEnded()
{
    if (linkTimer)
        linkTimer->stop();
}

void DistributorsPrivate::announceCurrent(Announcement announcement)
{
    if (!theInstance)
        return;
    // takeCurrent() stands first because it must run for Always too; short-circuited, it would
    // leave old values behind and the next OnChange would repeat the signal.
    if (takeCurrent() || announcement == Announcement::Always)
        Q_EMIT theInstance->currentChanged();
}

} // namespace Corvane
