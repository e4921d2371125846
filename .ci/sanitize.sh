#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds the library and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the whole ctest suite
# there, then the ThreadSanitizer stage (.ci/tsan.sh). Any sanitizer report
# fails the run. Meant to follow the normal build (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CORVANE_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)

# The whole suite, the tests that run npm packages included.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_NODE_TESTS=ON
cmake --build "$build" -j "$jobs"

# The tests' main() links the sanitizer runtime and hosts HotSpot. Why each
# option is set:
# - allow_user_segv_handler=1: HotSpot must be able to install its SIGSEGV,
#   SIGBUS, SIGFPE and SIGILL handlers (null checks, safepoints); with 0 the VM
#   dies on its first implicit null check.
# - handle_segv=1: ASan installs its handler first; HotSpot keeps it as the
#   chained handler and calls it for faults that are not the VM's, so a wild
#   access in native code gets an ASan report instead of an hs_err dump.
# - detect_leaks=1 with the VM's own allocations suppressed
#   (support/jvm/lsan-suppressions.txt, HotSpot and JDK frames only).
# - detect_stack_use_after_return, check_initialization_order,
#   strict_init_order, strict_string_checks: stricter checks that cost little.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allow_user_segv_handler=1:handle_segv=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/support/jvm/lsan-suppressions.txt
# -fno-sanitize-recover=all already makes every finding fatal; the stack
# trace says where.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# package_consumer builds a program against the installed, instrumented
# library; the sanitizer runtime has to be linked into that program, and CMake
# takes LDFLAGS for the fresh build tree the test makes.
export LDFLAGS="-fsanitize=address,undefined"

# The JUnit report tells scripts/test.sh which tests were skipped, and why.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit ctest.xml
unset LDFLAGS

"$root/.ci/tsan.sh"
