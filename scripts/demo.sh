#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds Corvane with its demo and runs it: a loopback push service stands in
# for the distributor, the demo registers, sends itself one encrypted Web Push
# message over HTTP and prints what it received, decrypted. Extra arguments go
# to the demo (see --help). Installs what is missing first (root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# A build directory of its own, so that no earlier configure of build/ (with
# another generator or other options) stands in the way; one configured
# before keeps its generator.
generator=()
[ -f build-demo/CMakeCache.txt ] || generator=(-G Ninja)
cmake -S . -B build-demo "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_EXAMPLES=ON
cmake --build build-demo -j "$(nproc)" --target corvane-demo
exec build-demo/examples/demo/corvane-demo "$@"
