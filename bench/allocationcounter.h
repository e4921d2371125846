// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane::Bench {

// Heap allocations made by the calling thread (malloc, calloc, realloc, the
// aligned forms and operator new), counted by the interposers in
// allocationcounter.cpp. Other threads (the VM's compiler and GC) do not
// disturb the count.
struct AllocationCount
{
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};
AllocationCount threadAllocations();

// One allocation as recorded while recording is on: its size and the return
// address in the code that asked for it.
struct AllocationRecord
{
    std::size_t size;
    const void *caller;
};

// Records the calling thread's allocations into a fixed buffer (no heap use
// of its own) until stopRecording(). Returns false when the buffer overflowed.
void startRecording();
bool stopRecording();
std::size_t recordCount();
const AllocationRecord &record(std::size_t index);

} // namespace Corvane::Bench
