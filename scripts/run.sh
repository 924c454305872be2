#!/usr/bin/env bash
# Builds codesheet in Release and runs it: on the code lists given, in the
# current directory, or with none on the bundled sample in a scratch
# directory, showing the start of the sheet it wrote.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/deps.sh"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --parallel "$(nproc)" >/dev/null)
tool="$root/build/release/app/codesheet"

# shellcheck source=console-locale.sh
. "$root/scripts/console-locale.sh"

if [ $# -gt 0 ]; then
    exec "$tool" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/examples/codes.txt" "$scratch/"
cd "$scratch"
echo "\$ codesheet codes.txt    (in $scratch)"
"$tool" codes.txt
echo
echo "--- first lines of KX_codes.txt ---"
head -n 6 KX_codes.txt | show_utf8_text
