#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Takes docs/qml.md's picture of corvane-qml-example: starts it under Xvfb on
# the desktop road, in a private session bus of its own with
# corvane-loopback-distributor, sends it one Web Push message with
# corvane-webpush, and lets the example save its window once the message shows.
#
#   scripts/qml-example-screenshot.sh [BUILD_DIR [OUTPUT_PNG]]
#
# It takes the example as the tree builds it, with the tree's own tools.
set -euo pipefail
# A session bus of this run's own, never the user's.
if [ -z "${CORVANE_SCREENSHOT_BUS:-}" ]; then
    CORVANE_SCREENSHOT_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
output=${2:-$root/docs/images/qml-example.png}
example=$build/examples/qml/corvane-qml-example
distributor=$build/tools/loopback/distributor/corvane-loopback-distributor
sender=$build/tools/webpush/corvane-webpush
message=${CORVANE_SCREENSHOT_MESSAGE:-Hello from a real Web Push sender}

[ -x "$example" ] || { echo "qml-example-screenshot.sh: build $example first" >&2; exit 1; }
[ -x "$distributor" ] || { echo "qml-example-screenshot.sh: build $distributor first" >&2; exit 1; }
[ -x "$sender" ] || { echo "qml-example-screenshot.sh: build $sender first" >&2; exit 1; }

# A fresh HOME: a new registration, nothing of the user's touched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

XDG_DATA_HOME=$work "$distributor" 2>"$work/distributor.log" &
distributorPid=$!
trap 'kill "$distributorPid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    grep -q "^corvane-loopback-distributor: serving " "$work/distributor.log" && break
    kill -0 "$distributorPid" 2>/dev/null || { cat "$work/distributor.log" >&2; exit 1; }
    sleep 0.1
done

HOME=$work XDG_RUNTIME_DIR=$work timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$example" --screenshot "$work/window.png" >"$work/subscription" 2>"$work/stderr" &
app=$!

for _ in $(seq 150); do
    [ -s "$work/subscription" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
done
if [ ! -s "$work/subscription" ]; then
    echo "qml-example-screenshot.sh: the example printed no subscription:" >&2
    cat "$work/stderr" >&2
    exit 1
fi

head -n 1 "$work/subscription" >"$work/subscription.json"
"$sender" send-notification --subscription "$work/subscription.json" --payload="$message"

if ! wait "$app" || [ ! -s "$work/window.png" ]; then
    echo "qml-example-screenshot.sh: the example saved no picture:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
mkdir -p "$(dirname "$output")"
cp "$work/window.png" "$output"
echo "Saved $output"
