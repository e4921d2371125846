// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTDISTRIBUTORCONTROL_H
#define CORVANE_TESTDISTRIBUTORCONTROL_H

// Names shared by the test distributor program and the class that drives it.
namespace Corvane::Testing::DistributorControl {

inline constexpr char interfaceName[] = "org.quarn.corvane.testing.Control";
inline constexpr char path[] = "/control";
// The program prints this, a space and its unique bus name once it owns its
// name and serves its objects.
inline constexpr char readyLine[] = "ready";

} // namespace Corvane::Testing::DistributorControl

#endif
