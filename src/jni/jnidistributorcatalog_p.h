// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIDISTRIBUTORCATALOG_P_H
#define CORVANE_JNIDISTRIBUTORCATALOG_P_H

#include "distributorcatalog_p.h"

namespace Corvane {

// The distributors and the user's choice as the Java side keeps them, in
// org.quarn.corvane.DistributorChoice; its reports of a changed choice come
// back through that class's native (jnidistributorchoice_p.h). An application that ships only the
// contract classes has no choice to offer: the list is empty.
class JniDistributorCatalog final : public DistributorCatalog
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
    bool isUninstalled(const QString &id) override;
};

} // namespace Corvane

#endif
