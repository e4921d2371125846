// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "opensslerror_p.h"

#include <openssl/err.h>

namespace Corvane {

OpenSslError takeOpenSslError()
{
    OpenSslError error;
    ERR_error_string(ERR_get_error(), error.text);
    ERR_clear_error();
    return error;
}

} // namespace Corvane
