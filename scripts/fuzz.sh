#!/usr/bin/env bash
# fuzz.sh [FUZZER] [SECONDS]: builds the fuzzers (clang, sanitizers) and runs
# one for as long as asked (default fuzz_sheet_converter, 600 s). New inputs
# are kept in build/sanitize/tests/fuzz/found-FUZZER; a crash stops the run
# and leaves its input there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzzer=${1:-fuzz_sheet_converter}
seconds=${2:-600}
case "$fuzzer" in
    fuzz_sheet_converter | fuzz_read_lines | fuzz_decode_text) ;;
    *) echo "fuzz.sh: unknown fuzzer $fuzzer" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh" clang libclang-rt-14-dev
build="$root/build/sanitize"
(cd "$root" && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize --parallel "$(nproc)" --target "$fuzzer")
exec "$root/tests/fuzz/run_fuzzer.sh" "$build/tests/fuzz/$fuzzer" "$root/tests/fuzz/seeds" \
    "$build/tests/fuzz/found-$fuzzer" "$seconds"
