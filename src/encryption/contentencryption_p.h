// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_CONTENTENCRYPTION_P_H
#define CORVANE_CONTENTENCRYPTION_P_H

#include <Corvane/contentencryption.h>

#include "decryptor_p.h"

#include <QtCore/QByteArray>

namespace Corvane {

// The private record of ContentEncryption, stored exactly as given or generated.
struct KeyMaterial
{
    QByteArray publicKey;  // uncompressed P-256 point, 65 bytes (ua_public)
    QByteArray privateKey; // big-endian scalar without leading zeros, 1 to 32 bytes
    QByteArray authSecret; // 16 bytes (auth_secret)
    mutable DecryptorSlot decryptors; // only through BorrowedDecryptor
};

// Reaches the record of a ContentEncryption for the library's own code.
struct KeyMaterialAccess
{
    static const KeyMaterial *of(const ContentEncryption &keys) { return keys.d.get(); }
};

// count bytes from OpenSSL's generator, or an empty array when it fails.
QByteArray randomBytes(int count);

} // namespace Corvane

#endif
