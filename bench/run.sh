#!/usr/bin/env bash
# Builds codesheet in Release, installs the peers it is measured against and
# runs the benchmark. Arguments go to bench.py (--tiny, --rounds N, --big,
# --only ascii,titled,gbk,nomark, --busy for a second pass with the other
# core busy, --floor-only for codesheet and its floor alone).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/deps.sh" mawk gawk miller time locales
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --parallel "$(nproc)" >/dev/null)

# The floor: the same job in plain C, for the ratio that shows codesheet's own
# overhead.
cc -O2 -Wall -Wextra -o "$root/build/release/bench-floor" "$root/bench/floor.c"

export LC_ALL=C.UTF-8
exec python3 "$root/bench/bench.py" --tool "$root/build/release/app/codesheet" --floor "$root/build/release/bench-floor" "$@"
