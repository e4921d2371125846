// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_DISTRIBUTORSFOREIGN_H
#define CORVANE_DISTRIBUTORSFOREIGN_H

#include <Corvane/distributors.h>

#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>

// Distributors in QML: the singleton is the process's Corvane::Distributors,
// shared with C++ and owned by it.
struct DistributorsForeign
{
    Q_GADGET
    QML_FOREIGN(Corvane::Distributors)
    QML_NAMED_ELEMENT(Distributors)
    QML_SINGLETON

public:
    static Corvane::Distributors *create(QQmlEngine *, QJSEngine *)
    {
        Corvane::Distributors *distributors = Corvane::Distributors::instance();
        QJSEngine::setObjectOwnership(distributors, QJSEngine::CppOwnership);
        return distributors;
    }
};

#endif
