// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_OPENSSLERROR_P_H
#define CORVANE_OPENSSLERROR_P_H

namespace Corvane {

// The oldest queued OpenSSL error, formatted by ERR_error_string. The rest of
// the thread's queue is cleared, so that it cannot surface in a later warning.
struct OpenSslError
{
    char text[256];
};
OpenSslError takeOpenSslError();

} // namespace Corvane

#endif
