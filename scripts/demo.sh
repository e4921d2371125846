#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds Corvane with its demo and runs it on both roads, one after the other:
# the Android road (a Java VM in the process, the demo's own loopback
# distributor), then the desktop road (D-Bus, inside a private session bus
# from dbus-run-session, with corvane-loopback-distributor). On each the demo
# registers, prints its subscription, sends itself one encrypted Web Push
# message over HTTP and prints what it received, decrypted. With arguments it
# runs the demo once, with them (see --help). Installs what is missing first
# (root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# A build directory of its own, so that no earlier configure of build/ (with
# another generator or other options) stands in the way; one configured
# before keeps its generator.
generator=()
[ -f build-demo/CMakeCache.txt ] || generator=(-G Ninja)
cmake -S . -B build-demo "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_EXAMPLES=ON
cmake --build build-demo -j "$(nproc)" --target corvane-demo corvane-loopback-distributor corvane-webpush
demo=build-demo/examples/demo/corvane-demo
distributor=build-demo/tools/loopback/distributor/corvane-loopback-distributor
[ $# -eq 0 ] || exec "$demo" "$@"

echo "== Android road: JNI, a Java VM in the process =="
"$demo"
echo
echo "== Desktop road: D-Bus, corvane-loopback-distributor on a private session bus =="
# The distributor keeps its registrations in a data directory of this run's
# own, so nothing of the user's is touched and a stored port never collides.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dbus-run-session -- bash -c '
    set -euo pipefail
    work=$1 distributor=$2 demo=$3
    XDG_DATA_HOME="$work" "$distributor" 2>"$work/distributor.log" &
    pid=$!
    trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null || true" EXIT
    # Until it owns its name and listens: 10 s at the most.
    for _ in $(seq 100); do
        grep -q "^corvane-loopback-distributor: serving " "$work/distributor.log" && break
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$work/distributor.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    "$demo" --dbus || { status=$?; cat "$work/distributor.log" >&2; exit "$status"; }
' desktop-road "$work" "$distributor" "$demo"
