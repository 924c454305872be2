#!/usr/bin/env bash
# console_locale_check.sh ROOT [LOCALES]: the locale run.sh leaves for the
# tool, for each kind of locale a user may have. LOCALES holds zh_CN.GBK and
# en_US.ISO-8859-1 made beforehand; without it they are made here.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
locales=${2:-$work}
if [ -z "${2:-}" ]; then
    localedef -c -i zh_CN -f GBK "$locales/zh_CN.GBK" 2>/dev/null
    localedef -c -i en_US -f ISO-8859-1 "$locales/en_US.ISO-8859-1" 2>/dev/null
fi
# A PATH with what the script calls but `locale`.
mkdir "$work/bin"
for tool in bash iconv sed env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

passed=0
failed=0
check() {
    local given=$1 expected=$2 path=${3:-$PATH} got
    got=$(env -i PATH="$path" LOCPATH="$locales" LC_ALL="$given" bash -c '. "$0/scripts/console-locale.sh"; echo "$LC_ALL"' "$root")
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "LC_ALL=$given${3:+ without locale}: got $got, expected $expected"
        failed=$((failed + 1))
    fi
}

# The sheet's header as the preview shows it, in bytes.
check_preview() {
    local given=$1 expected=$2 got
    got=$(printf '\xef\xbb\xbf\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\r\n' |
        env -i PATH="$PATH" LOCPATH="$locales" LC_ALL="$given" bash -c '. "$0/scripts/console-locale.sh"; show_utf8_text' "$root" | od -An -tx1 | tr -d ' \n')
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "preview under LC_ALL=$given: got $got, expected $expected"
        failed=$((failed + 1))
    fi
}
check C C.UTF-8
check POSIX C.UTF-8
check xx_XX.NOWHERE C.UTF-8
check C.UTF-8 C.UTF-8
check C.UTF-8 C.UTF-8 "$work/bin"
check_preview C.UTF-8 e8aea4e8af81e7a0812c0d0a
if [ -d "$locales/zh_CN.GBK" ]; then
    check zh_CN.GBK zh_CN.GBK
    # Without `locale` the character map is unknown: UTF-8, which shows the
    # messages, rather than a GBK guess.
    check zh_CN.GBK C.UTF-8 "$work/bin"
    # "认证码" in GBK.
    check_preview zh_CN.GBK c8cfd6a4c2eb2c0d0a
else
    echo "no GBK locale could be made (package locales): those cases are not checked"
fi
if [ -d "$locales/en_US.ISO-8859-1" ]; then
    check en_US.ISO-8859-1 C.UTF-8
    check_preview en_US.ISO-8859-1 e8aea4e8af81e7a0812c0d0a
else
    echo "no Latin-1 locale could be made (package locales): that case is not checked"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
