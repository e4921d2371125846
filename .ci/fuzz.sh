#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds the libFuzzer targets with clang in build-fuzz, replays the kept
# crash inputs (fuzz/regressions/<target>/), then fuzzes each target for a
# bounded time on a copy of its committed seeds (fuzz/corpus/<target>/), all
# targets at once. A crash, a sanitizer report, a leak, a timeout or running
# out of memory fails the run; the logs and the inputs found are then kept in
# the work directory that the output names.
#   CORVANE_FUZZ_SECONDS  fuzzing time per target (default 30)
#   CORVANE_FUZZ_TARGETS  targets to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${CORVANE_FUZZ_SECONDS:-30}
read -r -a targets <<< "${CORVANE_FUZZ_TARGETS:-fuzz_decrypt fuzz_statefile fuzz_callbacks fuzz_dbusargs fuzz_webpushinput}"

cmake -C cmake/SanitizersFuzz.cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "${CORVANE_JOBS:-$(nproc)}" --target corvane_fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")

# allocator_may_return_null with max_allocation_size_mb: an absurd allocation
# fails as malloc does in production, where Qt copes with it (QSettings
# reading a corrupt @Variant asks for gigabytes; see fuzz/regressions/
# fuzz_statefile). -malloc_limit_mb below is set above that bound, so that
# libFuzzer does not report such a request before the allocator refuses it.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:allocator_may_return_null=1:max_allocation_size_mb=2048
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The state files go through QSaveFile, which syncs each write to disk; on
# a tmpfs that costs nothing, which triples fuzz_statefile's speed.
fuzzTmp=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    fuzzTmp=/dev/shm
fi
# -timeout: seconds for one input; -rss_limit_mb: the whole process, with
# ASan's quarantine; -max_len: room for long event sequences and messages.
options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1000000 -max_len=4096 -print_final_stats=1)

passed=0
failed=0
summary=()

for target in "${targets[@]}"; do
    regressions=("$root/fuzz/regressions/$target"/*)
    [ -e "${regressions[0]}" ] || continue
    if TMPDIR=$fuzzTmp "$build/fuzz/$target" "${options[@]}" "${regressions[@]}" \
            > "$work/$target-regressions.log" 2>&1; then
        passed=$((passed + 1))
        summary+=("$target: ${#regressions[@]} kept crash inputs pass")
    else
        failed=$((failed + 1))
        summary+=("$target: a kept crash input fails, see $work/$target-regressions.log")
        tail -n 40 "$work/$target-regressions.log"
    fi
done

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    cp -r "$root/fuzz/corpus/$target/." "$work/$target/corpus/" 2>/dev/null || true
    TMPDIR=$fuzzTmp "$build/fuzz/$target" "${options[@]}" -max_total_time="$seconds" \
        -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" \
        > "$work/$target.log" 2>&1 &
    pids+=($!)
done

for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        summary+=("$target: ${runs:-?} inputs in ${seconds} s (${rate:-?}/s), nothing found")
    else
        failed=$((failed + 1))
        summary+=("$target: failed with status $status after ${runs:-?} inputs; inputs in $work/$target/artifacts")
        tail -n 60 "$work/$target.log"
    fi
done

printf '%s\n' "${summary[@]}"
echo "fuzz: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
    echo "Logs and inputs kept in $work"
    exit 1
fi
rm -rf "$work"
