#!/usr/bin/env bash
# lint.sh BUILD_DIR: cppcheck and clang-tidy over the project's own sources,
# with the compile commands of BUILD_DIR. Any finding fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
cd "$root"
# The Windows port and the Windows-only tests need Windows' headers; the
# Windows build compiles
# them with warnings as errors.
windows_only=" common/KX_Platform_win.cpp tests/file_holder.cpp tests/hidden_console_launcher.cpp tests/tst_windows_files.cpp "
sources=()
for source in app/*.cpp common/*.cpp framework/*.cpp tests/*.cpp tests/support/*.cpp tests/fuzz/*.cpp; do
    [[ $windows_only == *" $source "* ]] || sources+=("$source")
done

echo "cppcheck"
cppcheck --enable=warning,performance,portability --std=c++17 --quiet --inline-suppr --error-exitcode=1 \
    --library=qt -I app -I common -I framework -I tests "${sources[@]}"

echo "clang-tidy (checks in .clang-tidy)"
# A source found clean is remembered by a digest of all its findings depend
# on (tidy_keys.py), so that a run looks again only at what changed.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/codesheet/tidy-clean"
mkdir -p "$cache"
keys=$(/usr/bin/python3 "$root/scripts/tidy_keys.py" "$build" "${sources[@]}")
declare -A key_of=()
while read -r key source; do
    key_of[$source]=$key
done <<<"$keys"
pending=()
for source in "${sources[@]}"; do
    key=${key_of[$source]:-}
    [ -n "$key" ] && [ -f "$cache/$key" ] || pending+=("$source")
done
echo "clang-tidy: ${#pending[@]} of ${#sources[@]} sources changed since they were last found clean"
# Every finding is an error (WarningsAsErrors), so xargs fails when any file has one.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ${#pending[@]} -gt 0 ] \
    && ! printf '%s\n' "${pending[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
    grep -v 'warnings generated' "$log"
    exit 1
fi
for source in "${pending[@]}"; do
    key=${key_of[$source]:-}
    [ -z "$key" ] || touch "$cache/$key"
done
