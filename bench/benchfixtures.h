// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "allocationcounter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <jni.h>

namespace Corvane::Bench {

// Messages per pool. Each has its own sender key and salt, as real pushes
// do; a benchmark cycles through them.
constexpr int PoolSize = 16;

// A content of size printable bytes.
QByteArray makeContent(int size);

// PoolSize messages with the given content, encrypted for the receiver's keys
// by the test sender; empty when the sender fails.
QList<QByteArray> encryptPool(const QByteArray &content, const QByteArray &publicKey,
                              const QByteArray &authSecret);

// Starts the Java VM once (class path: the Java stand-ins and the pump),
// loads libcorvane into it and hands it an application context. Later calls
// return the first outcome.
bool ensureJvm(QString *error);
// The VM's java.vm.name and java.version, once it runs.
QString jvmDescription();
// Whether GetByteArrayElements hands out a copy (HotSpot always does).
bool jvmCopiesByteArrayElements();

// Counts the benchmark thread's allocations over a timing loop and reports
// them per item as user counters.
class AllocationCounters
{
public:
    AllocationCounters() : m_start(threadAllocations()) { }
    void report(benchmark::State &state, double items) const;

private:
    AllocationCount m_start;
};

} // namespace Corvane::Bench
