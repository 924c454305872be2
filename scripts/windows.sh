#!/usr/bin/env bash
# windows.sh [--qt-only]: the Windows build. Installs MinGW-w64 and Wine from
# Debian, builds a static Qt 5 for Windows once from Debian's own qtbase
# source into a cache outside the checkout, cross-builds codesheet and its
# tests, runs the tests and the console checks under Wine in code pages 936
# (GBK) and 1252, and packs dist/codesheet-VERSION-win64.zip, codesheet's
# source inside. libxlsxwriter, for the workbooks, is built once the same way
# from Debian's own source, against Debian's zlib for MinGW-w64.
# --qt-only stops after those two builds, to fill the cache.
# QT_SOURCE_DIR names a qtbase source tree to build instead of Debian's (to
# relink codesheet against a Qt of one's own, as Qt's LGPL allows).
#
# Each run has a Wine prefix of its own in its build folder, copied from a
# template made once in the cache, and only ever stops that prefix's Wine
# server: runs from two checkouts on one machine leave each other alone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/codesheet"
build="$root/build/windows"

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# Debian's source package of the Qt the Linux build uses, so that both builds
# share one Qt version and its patches.
qt_source_package=qtbase-opensource-src
# Likewise the libxlsxwriter of the Linux build's libxlsxwriter-dev.
xlsxwriter_source_package=libxlsxwriter

install_deps() {
    "$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
        libz-mingw-w64-dev wine wine64 locales dpkg-dev unzip python3 git
    qt_version=$(dpkg-query -W -f='${Version}' qtbase5-dev | sed 's/+.*//; s/-.*//')
    qt_prefix="$cache/qt-$qt_version-win64-static${QT_SOURCE_DIR:+-custom}"
    # The version the Linux build links, or else the one Debian's source has.
    local xlsxwriter_deb
    xlsxwriter_deb=$(dpkg-query -W -f='${Version}' libxlsxwriter-dev 2>/dev/null || true)
    if [ -z "$xlsxwriter_deb" ]; then
        ensure_deb_src "$xlsxwriter_source_package"
        xlsxwriter_deb=$(apt-cache showsrc "$xlsxwriter_source_package" | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    fi
    xlsxwriter_version=$(sed 's/^[0-9]*://; s/+.*//; s/-.*//' <<<"$xlsxwriter_deb")
    [ -n "$xlsxwriter_version" ] || { echo "windows: no version of $xlsxwriter_source_package found" >&2; exit 1; }
    # "-unzip": the build that carries minizip's reading half too.
    xlsxwriter_prefix="$cache/libxlsxwriter-$xlsxwriter_version-win64-unzip"
    # The host's Qt tools (lrelease) live under the machine's multiarch path.
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
}

ensure_deb_src() {
    if apt-cache showsrc "${1:-$qt_source_package}" 2>/dev/null | grep -q '^Package:'; then
        return
    fi
    # A deb-src entry beside each of the machine's Debian entries.
    local list=/etc/apt/sources.list.d/codesheet-deb-src.sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ "$sources" = "$list" ] && continue
        grep -q 'deb.debian.org\|debian-security' "$sources" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$sources"
        echo
    done | "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -qq
}

build_qt() {
    local work="$cache/qt-build-$qt_version"
    rm -rf "$work"
    mkdir -p "$work"
    local source=${QT_SOURCE_DIR:-}
    if [ -z "$source" ]; then
        ensure_deb_src
        (cd "$work" && apt-get source -qq "$qt_source_package" >/dev/null)
        source=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'qtbase*' | head -n 1)
    fi
    mkdir -p "$work/build"
    cd "$work/build"
    # Core and Test only, static, with the runtime linked in: the program
    # then needs nothing but Windows' own DLLs.
    "$source/configure" -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
        -prefix "$qt_prefix" -opensource -confirm-license -release -static -static-runtime \
        -nomake examples -nomake tests -no-opengl -no-gui -no-widgets -no-dbus -no-icu -no-openssl \
        -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent -qt-zlib -qt-pcre \
        >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
    make -j"$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log"; exit 1; }
    make install >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log"; exit 1; }
    # The licence texts travel with every program linked against it.
    mkdir -p "$qt_prefix/licenses"
    cp "$source"/LICENSE.* "$qt_prefix/licenses/"
    touch "$qt_prefix/.complete"
    cd "$root"
    rm -rf "$work"
}

# Builds into a prefix of the cache once: the builder runs only where the
# prefix has no marker of a finished build yet.
ensure_built() {
    local what=$1 prefix=$2 builder=$3
    [ -f "$prefix/.complete" ] && return
    echo "windows: building $what for Windows into $prefix (once)"
    local start=$SECONDS
    "$builder"
    echo "windows: $what built in $((SECONDS - start)) s"
}

build_xlsxwriter() {
    local work="$cache/xlsxwriter-build-$xlsxwriter_version"
    rm -rf "$work" "$xlsxwriter_prefix"
    mkdir -p "$work"
    ensure_deb_src "$xlsxwriter_source_package"
    (cd "$work" && apt-get source -qq "$xlsxwriter_source_package" >/dev/null)
    # The prefix is named after the version; a newer upstream release in
    # Debian's source must not be filed under the old one.
    local source="$work/libxlsxwriter-$xlsxwriter_version"
    if [ ! -d "$source" ]; then
        echo "windows: Debian's $xlsxwriter_source_package source is not version $xlsxwriter_version:" \
            "$(cd "$work" && echo libxlsxwriter-*)" >&2
        exit 1
    fi
    # Static, so that the program still needs nothing but Windows' own DLLs.
    # The bundled minizip, which Debian has no MinGW-w64 build of, and
    # tmpfileplus, since the C runtime's tmpfile() makes its files in the
    # root of the drive, where a user may not write. zlib is the static one
    # of libz-mingw-w64-dev, named outright so that its import library for
    # zlib1.dll is never picked instead.
    cmake -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$xlsxwriter_prefix" \
        -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF \
        -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
        >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
    cmake --build "$work/build" --parallel "$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log"; exit 1; }
    cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log"; exit 1; }
    # The reading half of the same minizip, for the old workbooks the
    # program reads: its unzip.c alone, built as the library built zip.c, so
    # that it shares the library's ioapi.
    local minizip="$source/third_party/minizip"
    x86_64-w64-mingw32-gcc-posix -O2 -DUSE_FILE32API -DNOCRYPT -DNOUNCRYPT -I"$minizip" \
        -c "$minizip/unzip.c" -o "$work/unzip.o" >"$work/unzip.log" 2>&1 || { cat "$work/unzip.log"; exit 1; }
    x86_64-w64-mingw32-ar rcs "$xlsxwriter_prefix/lib/libminizip_unzip.a" "$work/unzip.o"
    mkdir -p "$xlsxwriter_prefix/include/minizip"
    cp "$minizip/unzip.h" "$minizip/ioapi.h" "$xlsxwriter_prefix/include/minizip/"
    # Its licence (which also covers the bundled minizip, md5 and
    # tmpfileplus) and zlib's go into the zip beside Qt's.
    mkdir -p "$xlsxwriter_prefix/licenses"
    cp "$source/License.txt" "$xlsxwriter_prefix/licenses/libxlsxwriter-License.txt"
    local zlib_copyright=/usr/share/doc/libz-mingw-w64-dev/copyright
    [ ! -f "$zlib_copyright" ] || cp "$zlib_copyright" "$xlsxwriter_prefix/licenses/zlib-copyright.txt"
    touch "$xlsxwriter_prefix/.complete"
    rm -rf "$work"
}

# The program and its tests for Windows, through the windows preset. The
# host's lrelease compiles the translation, and the static Qt brings the
# host's moc and rcc.
build() {
    cmake --preset windows -DQT_WIN_PREFIX="$qt_prefix" -DXLSXWRITER_WIN_PREFIX="$xlsxwriter_prefix" \
        -DQt5LinguistTools_DIR="/usr/lib/$multiarch/cmake/Qt5LinguistTools" >/dev/null
    cmake --build --preset windows --parallel "$jobs"
}

# Wine, headless, in a prefix of this run's own, copied from a template that
# wineboot made once; a GBK locale for code page 936.
setup_wine() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d" WINEQT_FORCE_STDERR_LOGGING=1
    local template="$cache/wine-template"
    if [ ! -f "$template/.complete" ]; then
        echo "windows: making the Wine prefix template $template (once)"
        mkdir -p "$cache"
        local fresh
        fresh=$(mktemp -d "$cache/wine-template.XXXXXX")
        WINEPREFIX="$fresh" wine wineboot --init >/dev/null 2>&1
        WINEPREFIX="$fresh" wineserver --wait
        touch "$fresh/.complete"
        # Another run may have made it meanwhile; either copy will do.
        mv -T "$fresh" "$template" 2>/dev/null || rm -rf "$fresh"
    fi
    export WINEPREFIX="$build/wineprefix"
    restart_wineserver
    rm -rf "$WINEPREFIX"
    cp -a --reflink=auto "$template" "$WINEPREFIX"

    export LOCPATH="$cache/locales"
    if [ ! -d "$LOCPATH/zh_CN.GBK" ]; then
        mkdir -p "$LOCPATH"
        localedef -c -i zh_CN -f GBK "$LOCPATH/zh_CN.GBK" || [ -d "$LOCPATH/zh_CN.GBK" ]
    fi
}

# Stops the Wine server of this run's prefix (WINEPREFIX), and nobody else's;
# the next Wine program starts a fresh one. A server that is still up keeps
# the locale it started with, so each code page gets its own.
restart_wineserver() {
    [ -d "${WINEPREFIX:-}" ] || return 0
    wineserver --kill 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
}

# Runs the command once in each ANSI code page, 936 (GBK) and 1252, with a
# Wine server of its own; the command finds the Unix locale in $locale and
# the code page in $code_page. Fails when any run failed.
in_each_code_page() {
    local what=$1 status=0 entry locale code_page
    shift
    for entry in zh_CN.GBK:936 C.UTF-8:1252; do
        code_page=${entry#*:}
        locale=${entry%:*}
        echo "== $what, LANG=$locale (ANSI code page $code_page)"
        restart_wineserver
        "$@" || status=1
    done
    return $status
}

# A file system of 192 KiB for %TEMP%, where the tests may mount one (as
# root): the library's worksheets fill it. Named for the tests in the form
# Wine gives it (drive Z: is /).
mount_small_temp() {
    small_temp="$build/small-temp"
    mkdir -p "$small_temp"
    if mountpoint -q "$small_temp" || mount -t tmpfs -o size=192k,mode=0777 tmpfs "$small_temp" 2>/dev/null; then
        export CODESHEET_TEST_SMALL_TEMP="Z:${small_temp//\//\\}"
    else
        echo "windows: no tmpfs for the full %TEMP% test (needs root); it is skipped"
    fi
}

unmount_small_temp() {
    if [ -n "${small_temp:-}" ] && mountpoint -q "$small_temp"; then
        umount "$small_temp" || true
    fi
}

run_tests() {
    CODESHEET_EXPECTED_ACP=$code_page LANG=$locale LC_ALL=$locale \
        ctest --test-dir "$build" --output-on-failure --timeout 900 --parallel "$jobs" -L 'unit|e2e|fault'
}

# On a console, as Wine gives one on a pseudo-terminal: Chinese messages,
# the pause, count and hints of a console of the program's own, and Ctrl+C
# while a sheet is written.
run_console_checks() {
    python3 "$root/tests/wine_console_checks.py" "$build/app/codesheet.exe" "$locale"
}

# The download, packed by CPack: the stripped program, the guide in Chinese,
# the README, the licence texts and codesheet's own source that a static
# build with Qt's LGPL must carry, and their checksums; its own checksum
# beside it in dist/. The package is unpacked again to check its sums, the
# program's resources and the source archive.
package() {
    local version zip_name check
    version=$(sed -n 's/^project(codesheet VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    zip_name="codesheet-$version-win64.zip"
    rm -rf "$build/dist"
    cmake --build --preset windows --target package >"$build/package.log" 2>&1 || { cat "$build/package.log"; return 1; }
    mkdir -p "$root/dist"
    cp "$build/dist/$zip_name" "$root/dist/$zip_name"
    (cd "$root/dist" && sha256sum "$zip_name" >"$zip_name.sha256")

    check=$(mktemp -d)
    unzip -q "$root/dist/$zip_name" -d "$check"
    (cd "$check/codesheet-$version-win64" && sha256sum --quiet -c SHA256SUMS.txt) || { rm -rf "$check"; return 1; }
    # Resource types 0x10 (version information) and 0x18 (manifest), and
    # no symbols left.
    local headers
    headers=$(x86_64-w64-mingw32-objdump -p "$check/codesheet-$version-win64/codesheet.exe")
    if ! grep -q 'Entry: ID: 0x000010' <<<"$headers" || ! grep -q 'Entry: ID: 0x000018' <<<"$headers" \
        || ! x86_64-w64-mingw32-nm "$check/codesheet-$version-win64/codesheet.exe" 2>&1 | grep -q 'no symbols'; then
        echo "windows: the packed codesheet.exe lacks its resources or is not stripped" >&2
        rm -rf "$check"
        return 1
    fi
    check_source_archive "$check/codesheet-$version-win64/codesheet-$version-source.zip" "codesheet-$version" \
        || { rm -rf "$check"; return 1; }
    rm -rf "$check"
    unzip -l "$root/dist/$zip_name"
    echo "windows: $root/dist/$zip_name"
    cat "$root/dist/$zip_name.sha256"
}

# The source archive in the zip holds every file of this tree that the
# program is built from (a git checkout's tracked files), each as it is here.
check_source_archive() {
    local archive=$1 name=$2 unpacked listed expected status=0
    if [ ! -f "$archive" ]; then
        echo "windows: the zip lacks $(basename "$archive")" >&2
        return 1
    fi
    unpacked=$(mktemp -d)
    unzip -q "$archive" -d "$unpacked"
    listed=$(cd "$unpacked/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        expected=$(git -C "$root" ls-files | LC_ALL=C sort)
        local untracked
        untracked=$(git -C "$root" ls-files --others --exclude-standard)
        [ -z "$untracked" ] || echo "windows: warning: files not in git, so not in the source archive: $untracked" >&2
    else
        expected=$(cd "$root" && find . -type f -not -path './build/*' -not -path './dist/*' | sed 's|^\./||' | LC_ALL=C sort)
    fi
    if [ "$listed" != "$expected" ]; then
        echo "windows: the source archive's files are not this tree's:" >&2
        diff <(echo "$expected") <(echo "$listed") | head -n 20 >&2
        status=1
    else
        while IFS= read -r file; do
            cmp -s "$unpacked/$name/$file" "$root/$file" || { echo "windows: $file differs in the source archive" >&2; status=1; }
        done <<<"$listed"
    fi
    rm -rf "$unpacked"
    return $status
}

# Runs a step and notes its time for the list at the end. A failure inside
# a step ends the script (set -e) ...
times=()
timed() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}

# ... except for steps that count their own failures and go on: their
# status is returned.
timed_status() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
    return $status
}

main() {
    timed "Debian packages" install_deps
    timed "static Qt" ensure_built "static Qt $qt_version" "$qt_prefix" build_qt
    timed "static libxlsxwriter" ensure_built "static libxlsxwriter $xlsxwriter_version" "$xlsxwriter_prefix" build_xlsxwriter
    [ "${1:-}" = "--qt-only" ] && return 0
    timed "codesheet.exe and its tests" build
    setup_wine
    # Nothing of this run's Wine stays up afterwards, whatever ends it.
    mount_small_temp
    trap 'restart_wineserver; unmount_small_temp' EXIT
    local status=0
    timed_status "tests under Wine" in_each_code_page "Windows tests under Wine" run_tests || status=1
    timed_status "console checks" in_each_code_page "codesheet.exe on a console" run_console_checks || status=1
    if [ $status -eq 0 ]; then
        timed "the zip" package
    fi
    echo "== Windows stage times"
    printf '%s\n' "${times[@]}"
    return $status
}

main "$@"
