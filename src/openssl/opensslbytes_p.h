// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_OPENSSLBYTES_P_H
#define CORVANE_OPENSSLBYTES_P_H

#include <QtCore/QByteArrayView>

namespace Corvane {

// The bytes of view for OpenSSL, which wants a pointer even for none.
inline const unsigned char *bytes(QByteArrayView view)
{
    static const unsigned char none = 0;
    return view.isEmpty() ? &none : reinterpret_cast<const unsigned char *>(view.data());
}

// OpenSSL's bytes as a view.
inline QByteArrayView view(const unsigned char *data, qsizetype size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), size);
}

} // namespace Corvane

#endif
