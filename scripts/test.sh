#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds Corvane and runs every test: the suite, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the ThreadSanitizer run,
# then each fuzzer for a bounded time. With --quick, only the suite.
# Installs what is missing first (needs root or sudo for that).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1-}" in
    "") ;;
    --quick) quick=true ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh

# At the end, whatever the outcome: each test that was skipped here, with
# the reason it printed. ctest writes a JUnit report of each suite run.
asanBuild=${CORVANE_ASAN_BUILD_DIR:-build-asan}
reports=(build/ctest.xml "$asanBuild/ctest.xml")
rm -f "${reports[@]}"
list_skipped() {
    for report in "${reports[@]}"; do
        [ -f "$report" ] || continue
        awk -v suite="${report%/ctest.xml}" '
            /<testcase / {
                match($0, /name="[^"]*"/)
                name = substr($0, RSTART + 6, RLENGTH - 7)
                skipped = 0
                reason = ""
            }
            /<skipped message="SKIP_/ { skipped = 1 }
            skipped && reason == "" && /SKIP: / { reason = $0; sub(/.*SKIP: /, "", reason) }
            /<\/testcase>/ && skipped {
                if (!listed++) printf "Tests skipped in %s:\n", suite
                gsub(/&lt;/, "<", reason); gsub(/&gt;/, ">", reason); gsub(/&quot;/, "\"", reason)
                gsub(/&apos;/, "\047", reason); gsub(/&amp;/, "\\&", reason)
                printf "  %s: %s\n", name, (reason == "" ? "(no reason printed)" : reason)
                skipped = 0
            }
            END { if (!listed) printf "No test was skipped in %s.\n", suite }' "$report"
    done
}
trap list_skipped EXIT

jobs=$(nproc)
# A build directory configured before keeps its generator; a new one gets Ninja.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)
# The interoperability tests run npm packages (http_ece, @block65/webcrypto-web-push): on here.
# So do the checks against the real Android framework jars, which mvn fetches
# once into its local repository.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_EXAMPLES=ON \
    -DCORVANE_BUILD_BENCHMARKS=ON -DCORVANE_NODE_TESTS=ON -DCORVANE_ANDROID_FRAMEWORK_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --output-junit ctest.xml
# What the checks against the real Android framework read, shown in full.
ctest --test-dir build --verbose -R '^tst_androidframework_(apilevels|standin)$'
$quick && exit 0

.ci/sanitize.sh   # the suite again under ASan and UBSan, then the ThreadSanitizer run
.ci/fuzz.sh       # each fuzzer for CORVANE_FUZZ_SECONDS (30) seconds
