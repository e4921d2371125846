// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "allocationcounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The executable's definitions win over glibc's and libstdc++'s for every
// shared object in the process (the VM, Qt, OpenSSL, libcorvane), so each
// allocation passes here once. The real work goes to glibc's own entry points.
extern "C" {
// Counts heap requests per thread by standing in for the C allocation functions and the C++ new
// and delete operators. An allocating entry point passes the size and its own return address to
// note(), which bumps two thread-local totals and, while that thread is recording, appends to a
// static array; the block itself then comes from a __libc_ function. Releases go straight to
// __libc_free and are not counted. Callers compare two threadAllocations() snapshots, or bracket
// code with startRecording() and stopRecording() and then read the records by index.
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace Corvane::Bench {

namespace {

// 1048576 entries in static storage, so filling the array needs no allocation that would re-enter
// note().
constexpr std::size_t RecordCapacity = 1 << 20;
AllocationRecord records[RecordCapacity];
// Shared by the whole process and unlocked, although the recording flag is per thread: one thread
// at a time may record.
std::size_t recorded = 0;
bool overflowed = false;

// Plain thread-local PODs: the executable's static TLS block, which never
// allocates, so malloc may touch them from its first call on.
thread_local std::uint64_t threadCalls = 0;
thread_local std::uint64_t threadBytes = 0;
thread_local bool threadRecording = false;

// Runs before the allocation, so the totals hold requested sizes, without allocator rounding, and
// include requests that then fail.
inline void note(std::size_t size, const void *caller)
{
    ++threadCalls;
    threadBytes += size;
    if (__builtin_expect(threadRecording, 0)) {
        // A full buffer keeps its earliest entries and drops later ones; the thread totals go on
        // counting.
        if (recorded < RecordCapacity)
            records[recorded++] = {size, caller};
        else
            overflowed = true;
    }
}

} // namespace

AllocationCount threadAllocations()
{
    return {threadCalls, threadBytes};
}

void startRecording()
{
    // Cleared before the flag goes up, so a new recording starts at index 0 and overwrites the
    // previous one.
    recorded = 0;
    overflowed = false;
    threadRecording = true;
}

bool stopRecording()
{
    threadRecording = false;
    // The records stay readable after this, until the next startRecording().
    return !overflowed;
}

std::size_t recordCount()
{
    return recorded;
}

const AllocationRecord &record(std::size_t index)
{
    // Unchecked: index must be below recordCount().
    return records[index];
}

} // namespace Corvane::Bench

using Corvane::Bench::note;

extern "C" {

void *malloc(std::size_t size)
{
    note(size, __builtin_return_address(0));
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    note(count * size, __builtin_return_address(0));
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size)
{
    // The full new size counts, not the growth: going from 100 to 150 bytes adds one call and 150
    // bytes.
    note(size, __builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

void free(void *pointer)
{
    __libc_free(pointer);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    // A power of two shares no bit with its predecessor: 24 & 23 is 16, so 24 is refused. Refused
    // calls return before note() and are not counted.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    note(size, __builtin_return_address(0));
    void *pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

} // extern "C"

// operator new is counted where it is called, not inside libstdc++, so the
// record names the library that asked.
namespace {

// The operators pass caller in, because a return address taken here could point into the operator
// itself.
void *countedNew(std::size_t size, const void *caller)
{
    note(size, caller);
    // A successful new must return a non-null pointer even for zero bytes. The count above still
    // shows 0.
    if (size == 0)
        size = 1;
    // Calling malloc here instead would count the request twice.
    void *pointer = __libc_malloc(size);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

void *countedNewNoThrow(std::size_t size, const void *caller) noexcept
{
    note(size, caller);
    return __libc_malloc(size == 0 ? 1 : size);
}

void *countedNewAligned(std::size_t size, std::align_val_t alignment, const void *caller)
{
    note(size, caller);
    void *pointer = __libc_memalign(std::size_t(alignment), size == 0 ? 1 : size);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

} // namespace

void *operator new(std::size_t size)
{
    return countedNew(size, __builtin_return_address(0));
}

void *operator new[](std::size_t size)
{
    return countedNew(size, __builtin_return_address(0));
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return countedNewNoThrow(size, __builtin_return_address(0));
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return countedNewNoThrow(size, __builtin_return_address(0));
}

void *operator new(std::size_t size, std::align_val_t alignment)
{
    return countedNewAligned(size, alignment, __builtin_return_address(0));
}

void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return countedNewAligned(size, alignment, __builtin_return_address(0));
}

// One release call serves all the delete forms, since glibc's free takes plain and memalign blocks
// alike and needs neither size nor alignment; null is a no-op.
void operator delete(void *pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete(void *pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void *pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void *pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void *pointer, const std::nothrow_t &) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer, const std::nothrow_t &) noexcept
{
    __libc_free(pointer);
}
