#!/usr/bin/env bash
# Builds codesheet in Release, installs the peers it is measured against and
# runs the benchmark. Arguments go to bench.py (--tiny, --rounds N, --big,
# --only ascii,titled,gbk,nomark,xlsx,nochar,longline, --busy for a second pass
# with the other core busy, --floor-only for codesheet and its floors alone,
# --wine PATH/codesheet.exe for the bytes that are no character under Wine in
# code page 936, with WINEPREFIX set as scripts/windows.sh sets it).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/deps.sh" mawk gawk miller time locales
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --parallel "$(nproc)" >/dev/null)

# The floors: the same job in plain C, for the ratio that shows codesheet's own
# overhead, and the workbook alone through the same library.
cc -O2 -Wall -Wextra -o "$root/build/release/bench-floor" "$root/bench/floor.c"
# shellcheck disable=SC2046 # pkg-config's flags are words of their own
cc -O2 -Wall -Wextra -o "$root/build/release/bench-xlsx-floor" "$root/bench/xlsx_floor.c" \
    $(pkg-config --cflags --libs xlsxwriter)

export LC_ALL=C.UTF-8
exec python3 "$root/bench/bench.py" --tool "$root/build/release/app/codesheet" --floor "$root/build/release/bench-floor" \
    --xlsx-floor "$root/build/release/bench-xlsx-floor" "$@"
