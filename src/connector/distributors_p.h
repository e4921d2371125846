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
    // The signals of the process's object, when it exists, each when what
    // it notifies differs from what it last told; the end of a link is told
    // even when the choice stays.
    enum class Announcement { OnChange, Always };
    static void announceAvailable();
    static void announceCurrent(Announcement announcement = Announcement::OnChange);
    // The road reported the end of linkDefault(): the wait for it is over.
    static void linkEnded();
};

} // namespace Corvane

#endif
