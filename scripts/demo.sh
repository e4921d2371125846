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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_EXAMPLES=ON
cmake --build build -j "$(nproc)" --target corvane-demo
exec build/examples/demo/corvane-demo "$@"
