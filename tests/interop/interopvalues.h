// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_INTEROPVALUES_H
#define CORVANE_TESTS_INTEROPVALUES_H

#include <Corvane/contentencryption.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Corvane::Testing {

inline QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Content that also holds the delimiter byte 0x02 and zeros.
inline QByteArray content(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 2);
    return bytes;
}

// A receiver; with shortScalar one whose private key is stored in fewer than 32 bytes.
inline ContentEncryption receiverKeys(bool shortScalar)
{
    // About one key in 256 has a zero top byte; 4096 tries miss with odds near 1e-7.
    ContentEncryption keys = ContentEncryption::generateKeys();
    for (int i = 0; shortScalar && i < 4096 && keys.privateKey().size() == 32; ++i)
        keys = ContentEncryption::generateKeys();
    return keys;
}

} // namespace Corvane::Testing

#endif
