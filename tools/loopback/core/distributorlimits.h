// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_DISTRIBUTORLIMITS_H
#define CORVANE_LOOPBACK_DISTRIBUTORLIMITS_H

#include <QtCore/QtGlobal>

// What the distributor holds at most, against a greedy or buggy application:
// whatever road a registration comes by, an import of an earlier store too.
namespace Corvane::Loopback::Limits {

constexpr qsizetype maxRegistrations = 256;
constexpr qsizetype maxRegistrationsPerApplication = 16;
constexpr qsizetype maxRegistrationsPerConnection = 16;
// A quarter of all: one process, however many connections and names it has,
// cannot take the distributor from the others.
constexpr qsizetype maxRegistrationsPerProcess = maxRegistrations / 4;
constexpr qsizetype maxKeptMessagesPerRegistration = 100;
// One connection's registrations hold at most a quarter of the total (16 of
// 256 KiB), and so do one process's, by a cap of their own.
constexpr qint64 maxKeptBytesPerRegistration = 256 * 1024;
constexpr qint64 maxKeptBytes = 16 * 1024 * 1024;
constexpr qint64 maxKeptBytesPerProcess = maxKeptBytes / 4;

} // namespace Corvane::Loopback::Limits

#endif
