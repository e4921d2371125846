// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTORS_P_H
#define CORVANE_DISTRIBUTORS_P_H

#include <Corvane/distributors.h>

namespace Corvane {

class DistributorsPrivate
{
public:
    // The signals of the process's object, when it exists.
    static void announceAvailable();
    static void announceCurrent();
};

} // namespace Corvane

#endif
