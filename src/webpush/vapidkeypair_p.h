// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_VAPIDKEYPAIR_P_H
#define CORVANE_VAPIDKEYPAIR_P_H

#include "vapidkeypair.h"

#include "opensslptr_p.h"

#include <QtCore/QSharedData>

namespace Corvane {

// Never changed once made, so copies share it and threads may sign with it.
class VapidKeyPairPrivate : public QSharedData
{
public:
    static VapidKeyPair wrap(EvpPkeyPtr key);
    static const EVP_PKEY *key(const VapidKeyPair &pair) { return pair.d ? pair.d->pkey.get() : nullptr; }

    EvpPkeyPtr pkey;
    QByteArray publicPoint; // 65 bytes
};

} // namespace Corvane

#endif
