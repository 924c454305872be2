#!/usr/bin/env bash
# Builds codesheet with its tests and runs the whole suite through CTest,
# then builds it again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fuzzers, and runs the suite there too.
# Exits non-zero when anything fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh" clang clang-tidy cppcheck libclang-rt-14-dev mawk gawk miller time locales strace util-linux

echo "== tests"
build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCODESHEET_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers"
sanitize="$root/build/sanitize"
cmake -S "$root" -B "$sanitize" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCODESHEET_WERROR=ON -DCODESHEET_SANITIZE=ON -DCODESHEET_FUZZ=ON >/dev/null
cmake --build "$sanitize" --parallel "$jobs"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
(cd "$sanitize" && ctest --output-on-failure --parallel "$jobs" --timeout 900)

echo "== static analysis"
"$root/scripts/lint.sh" "$sanitize"
