// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTORCATALOG_P_H
#define CORVANE_DISTRIBUTORCATALOG_P_H

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace Corvane {

// What a road knows of the distributors on the device and of the user's
// choice among them, once per process. Changes come back through
// DistributorEvents: distributorsChanged() for the list, distributorChanged()
// for the one in use.
class DistributorCatalog
{
public:
    virtual ~DistributorCatalog();

    virtual QStringList available() = 0; // sorted
    virtual QString displayName(const QString &id) = 0;
    // The one connectors use now; empty when there is none.
    virtual QString current() = 0;
    virtual QString chosen() = 0;
    virtual bool isForced() = 0;
    virtual bool select(const QString &id) = 0;
    virtual bool linkDefault() = 0;
    virtual void refresh() = 0;
    // Whether the distributor is known to be gone for good (uninstalled), not
    // merely out of reach for now, as a desktop's that left the bus may be.
    virtual bool isUninstalled(const QString &id)
    {
        Q_UNUSED(id);
        return false;
    }

protected:
    DistributorCatalog() = default;
    DistributorCatalog(const DistributorCatalog &) = delete;
    DistributorCatalog &operator=(const DistributorCatalog &) = delete;
};

// The catalog of the road this process uses. Defined with the roads.
std::unique_ptr<DistributorCatalog> createDistributorCatalog();

// The process's catalog, made on first use.
DistributorCatalog &distributorCatalog();

} // namespace Corvane

#endif
