#!/usr/bin/env bash
# Builds codesheet in Release, installs the peers it is measured against and
# runs the benchmark. Arguments go to bench.py (--tiny, --rounds N, --big).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/deps.sh" mawk gawk miller time
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null

export LC_ALL=C.UTF-8
exec python3 "$root/bench/bench.py" --tool "$build/app/codesheet" "$@"
