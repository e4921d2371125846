// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DBUSDISTRIBUTORCATALOG_P_H
#define CORVANE_DBUSDISTRIBUTORCATALOG_P_H

#include "distributorcatalog_p.h"

namespace Corvane::DBus {

// The distributors on the session bus and the user's choice, from the
// process's Session; it follows the bus by itself.
class DBusDistributorCatalog final : public DistributorCatalog
{
public:
    QStringList available() override;
    QString displayName(const QString &id) override;
    QString current() override;
    QString chosen() override;
    bool isForced() override;
    bool select(const QString &id) override;
    bool linkDefault() override;
    void refresh() override;
};

} // namespace Corvane::DBus

#endif
