#!/usr/bin/env bash
# Installs the Debian packages that building and testing codesheet need, and
# nothing when they are all there already. Extra package names may be given.
set -euo pipefail

packages=(cmake make g++ pkg-config qtbase5-dev qttools5-dev qttools5-dev-tools libxlsxwriter-dev libminizip-dev zlib1g-dev python3
    python3-openpyxl "$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
