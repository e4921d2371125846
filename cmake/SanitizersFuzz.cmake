# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Initial cache for a tree that builds the libFuzzer targets:
#   cmake -C cmake/SanitizersFuzz.cmake -S . -B build-fuzz -G Ninja
#   cmake --build build-fuzz --target corvane_fuzzers
# All code, the library's included, is compiled with clang for coverage
# feedback (fuzzer-no-link) and with AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets add libFuzzer itself.
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
# libcorvane.so links with --no-undefined: it takes the shared sanitizer
# runtime, so that it still links in this tree (the fuzzers use the archive).
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -shared-libsan" CACHE STRING "")
set(BUILD_TESTING OFF CACHE BOOL "")
set(CORVANE_BUILD_EXAMPLES OFF CACHE BOOL "")
set(CORVANE_BUILD_FUZZERS ON CACHE BOOL "")
