# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Initial cache for a ThreadSanitizer tree (see .ci/tsan.sh):
#   cmake -C cmake/SanitizersThread.cmake -S . -B build-tsan -G Ninja
# Everything is built with -fsanitize=thread; libtsan comes with the compiler.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=thread -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=thread" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=thread" CACHE STRING "")
set(CORVANE_BUILD_EXAMPLES OFF CACHE BOOL "")
