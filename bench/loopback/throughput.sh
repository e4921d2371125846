#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# End-to-end throughput of the desktop road, side by side with a reference,
# in one run on the machine's disk (the build directory, never tmpfs):
#
# - loopback: web-push senders post to corvane-loopback-distributor's
#   endpoint; the distributor stores each message before its 201 and calls
#   Message over D-Bus into `corvane-demo --dbus --listen`, which decrypts and
#   prints it and acknowledges it; the time runs until the demo has printed
#   the last one.
# - node: the same senders post to a minimal Node.js endpoint that decrypts
#   each message with http_ece and answers 201 (nodeserver.js), over kept
#   connections as on the loopback road: the baseline.
# - node-close: the same endpoint answering "Connection: close", each request
#   on a fresh connection (the baseline of earlier runs, for information).
#
# Each with 1 and with 8 senders (each waits for its answer before its next
# request, over a kept connection except on node-close) and with payloads of
# 100 and 3,000 bytes, in ROUNDS rounds that take turns, so that what else the
# machine does falls on all; the median of the rounds is reported, rates with
# the latency from request to answer (p50, p90, p99), and for the loopback road
# the messages answered 201 that the demo never printed (lost) and those
# refused (429 when a registration's backlog is full). Needs a build with
# -DCORVANE_BUILD_BENCHMARKS=ON (which installs bench/webpush's pinned
# web-push, and with it http_ece), the demo and the distributor (examples and
# tools, on by default), and dbus-run-session.
#
#   bench/loopback/throughput.sh [BUILD_DIRECTORY] [MESSAGES] [ROUNDS]   (build, 2000, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
count=${2:-2000}
rounds=${3:-3}
modules=$build/bench/webpush/npm/node_modules
distributor=$build/tools/loopback/distributor/corvane-loopback-distributor
demo=$build/examples/demo/corvane-demo
for needed in "$modules/web-push" "$modules/http_ece" "$distributor" "$demo"; do
    [ -e "$needed" ] || { echo "throughput.sh: $needed is missing; build with -DCORVANE_BUILD_BENCHMARKS=ON and the examples first" >&2; exit 2; }
done

# A private session bus of its own, never the user's.
if [ -z "${CORVANE_THROUGHPUT_BUS-}" ]; then
    exec dbus-run-session -- env CORVANE_THROUGHPUT_BUS=1 "$0" "$build" "$count" "$rounds"
fi

export NODE_PATH=$modules
work=$(mktemp -d "$build/loopback-throughput.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
now() { date +%s%3N; }

# Waits until FILE has at least N lines, or SECONDS (120) have passed; the
# time it did, in ms. Fails when they did not come unless SECONDS is given.
wait_lines() {
    local file=$1 lines=$2 deadline=$(( $(date +%s) + ${3:-120} ))
    while [ "$(wc -l < "$file")" -lt "$lines" ]; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            [ -n "${3-}" ] && break
            echo "throughput.sh: timed out waiting for $file" >&2
            exit 1
        fi
        sleep 0.005
    done
    now
}
field() { node -e 'const o = JSON.parse(process.argv[1]); console.log(process.argv[2].split(".").reduce((v, k) => v[k], o))' "$1" "$2"; }
# A number of the sender's one-line result, read without starting a process:
# the loopback road's clock runs on until the demo's last line is seen.
number() {
    [[ $1 =~ \"$2\":([0-9]+) ]] || { echo "throughput.sh: no $2 in the sender's result: $1" >&2; exit 1; }
    echo "${BASH_REMATCH[1]}"
}

"$distributor" 2> "$work/distributor.log" &
pids+=($!)
deadline=$(( $(date +%s) + 20 ))
until grep -q "serving org.unifiedpush.Distributor" "$work/distributor.log"; do
    [ "$(date +%s)" -lt "$deadline" ] || { cat "$work/distributor.log" >&2; exit 1; }
    sleep 0.05
done
"$demo" --dbus --listen --service throughput > "$work/demo.out" 2> "$work/demo.err" &
pids+=($!)
wait_lines "$work/demo.out" 1 > /dev/null
loopback=$(head -n 1 "$work/demo.out")

node "$here/nodeserver.js" > "$work/node.out" &
pids+=($!)
wait_lines "$work/node.out" 1 > /dev/null
reference=$(head -n 1 "$work/node.out")
node "$here/nodeserver.js" --close > "$work/node-close.out" &
pids+=($!)
wait_lines "$work/node-close.out" 1 > /dev/null
closing=$(head -n 1 "$work/node-close.out")

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
sum() { tr ' ' '\n' | awk '{ s += $1 } END { print s + 0 }'; }
printed=1
roads="loopback node node-close"
declare -A rates p50 p90 p99 lost refused
for round in $(seq "$rounds"); do
    for size in 100 3000; do
        for senders in 1 8; do
            for road in $roads; do
                subscription=$loopback close=()
                [ "$road" = node ] && subscription=$reference
                [ "$road" = node-close ] && subscription=$closing close=(--close)
                result=$(node "$here/sender.js" --endpoint="$(field "$subscription" endpoint)" \
                    --key="$(field "$subscription" keys.p256dh)" --auth="$(field "$subscription" keys.auth)" \
                    --count="$count" --senders="$senders" --size="$size" "${close[@]}")
                start=$(number "$result" start)
                end=$(number "$result" end)
                created=$(number "$result" created)
                key=$road/$size/$senders
                if [ "$road" = loopback ]; then
                    # Done when the demo has printed every message answered 201;
                    # what it has not printed 30 s after the last answer is lost.
                    printed=$(( printed + created ))
                    end=$(wait_lines "$work/demo.out" "$printed" 30)
                    shown=$(wc -l < "$work/demo.out")
                    lost[$key]+=" $(( printed - shown ))"
                    printed=$shown
                else
                    [ "$created" -eq "$count" ] || { echo "throughput.sh: $road answered $created of $count with 201: $result" >&2; exit 1; }
                    lost[$key]+=" 0"
                fi
                refused[$key]+=" $(( count - created ))"
                rates[$key]+=" $(( created * 1000 / (end - start > 0 ? end - start : 1) ))"
                p50[$key]+=" $(number "$result" p50)"
                p90[$key]+=" $(number "$result" p90)"
                p99[$key]+=" $(number "$result" p99)"
            done
        done
    done
done
printf '%-11s %6s %8s %9s %11s %27s %6s %8s  %s\n' road bytes senders messages "messages/s" \
    "latency p50/p90/p99 (us)" lost refused "(rounds of messages/s)"
for size in 100 3000; do
    for senders in 1 8; do
        for road in $roads; do
            key=$road/$size/$senders
            printf '%-11s %6s %8s %9s %11s %27s %6s %8s  %s\n' "$road" "$size" "$senders" "$count" \
                "$(echo ${rates[$key]} | median)" \
                "$(echo ${p50[$key]} | median)/$(echo ${p90[$key]} | median)/$(echo ${p99[$key]} | median)" \
                "$(echo ${lost[$key]} | sum)" "$(echo ${refused[$key]} | sum)" "(${rates[$key]# })"
        done
    done
done
for size in 100 3000; do
    for senders in 1 8; do
        node -e 'console.log(`loopback / node (kept connections), ${process.argv[1]} B, ${process.argv[2]} senders: ` +
                             `${(process.argv[3] / process.argv[4]).toFixed(2)} (goal >= 1.00); ` +
                             `/ node-close ${(process.argv[3] / process.argv[5]).toFixed(2)}`)' \
            "$size" "$senders" "$(echo ${rates[loopback/$size/$senders]} | median)" \
            "$(echo ${rates[node/$size/$senders]} | median)" "$(echo ${rates[node-close/$size/$senders]} | median)"
    done
done
if grep -q "Message of" "$work/demo.out"; then
    echo "throughput.sh: the demo got messages it could not decrypt" >&2
    exit 1
fi
