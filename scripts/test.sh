#!/usr/bin/env bash
# The test command: builds codesheet with its tests and runs the whole suite
# (preset "test"), then again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fuzzers (preset "sanitize"), then the
# static analysis. Exits non-zero when anything fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

# LibreOffice reads the workbooks back as a second reader beside openpyxl,
# and marks them itself, driven through UNO.
"$root/scripts/deps.sh" clang clang-tidy cppcheck libclang-rt-14-dev mawk gawk miller time locales strace util-linux \
    libreoffice-calc-nogui python3-uno

# Each stage says how long it took, and the times are listed at the end.
times=()
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}

suite() {
    cmake --preset test >/dev/null
    cmake --build --preset test --parallel "$jobs"
    ctest --preset test --parallel "$jobs"
}

# One build for the sanitized suite and the fuzzers.
sanitized() {
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize --parallel "$jobs"
    ctest --preset sanitize --parallel "$jobs"
}

stage "tests" suite
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers" sanitized
stage "static analysis" "$root/scripts/lint.sh" "$root/build/sanitize"
echo "== stage times"
printf '%s\n' "${times[@]}"
