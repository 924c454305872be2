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

echo "== tests"
cmake --preset test >/dev/null
cmake --build --preset test --parallel "$jobs"
ctest --preset test --parallel "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --parallel "$jobs"
ctest --preset sanitize --parallel "$jobs"

echo "== static analysis"
"$root/scripts/lint.sh" "$root/build/sanitize"
