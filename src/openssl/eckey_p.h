// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_ECKEY_P_H
#define CORVANE_ECKEY_P_H

#include "opensslptr_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace Corvane {

// A P-256 key from raw bytes; empty privateBytes give a public-only key.
// Null when OpenSSL refuses them, its error left queued for the caller.
EvpPkeyPtr loadEcKey(QByteArrayView publicBytes, QByteArrayView privateBytes);

// What exportEcKey found; an array stays empty when its parameter was absent.
struct ExportedEcKey
{
    QByteArray publicKey;
    QByteArray privateKey;
};

// The "pub" and "priv" parameters of an EC key for the given selection.
ExportedEcKey exportEcKey(const EVP_PKEY *key, int selection);

} // namespace Corvane

#endif
