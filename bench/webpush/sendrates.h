// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEBENCH_SENDRATES_H
#define CORVANEBENCH_SENDRATES_H

namespace CorvaneBench {

struct RateOptions
{
    int rounds = 5;
    double seconds = 1.0;
    int payloadSize = 100;
};

// Prints the rates of our preparation (fresh and reused JWT), of npm
// web-push and of the floor, and the goal ratios; false when a measurement
// could not be made.
bool measureRates(const RateOptions &options);

} // namespace CorvaneBench

#endif
