// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/distributors.h>

#include "distributorcatalog_p.h"
#include "distributors_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace Corvane {

namespace {

QPointer<Distributors> theInstance;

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
    if (!theInstance && QCoreApplication::instance())
        theInstance = new Distributors(QCoreApplication::instance());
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
    return distributorCatalog().select(id);
}

bool Distributors::linkDefault()
{
    return distributorCatalog().linkDefault();
}

void Distributors::refresh()
{
    distributorCatalog().refresh();
}

void DistributorsPrivate::announceAvailable()
{
    if (theInstance)
        Q_EMIT theInstance->availableChanged();
}

void DistributorsPrivate::announceCurrent()
{
    if (theInstance)
        Q_EMIT theInstance->currentChanged();
}

} // namespace Corvane
