#!/usr/bin/env bash
# console_locale_check.sh ROOT: the locale run.sh leaves for the tool, for
# each kind of locale a user may have.
set -uo pipefail
root=$1
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
localedef -c -i zh_CN -f GBK "$locales/zh_CN.GBK" 2>/dev/null

passed=0
failed=0
check() {
    local given=$1 expected=$2 got
    got=$(env -i PATH="$PATH" LOCPATH="$locales" LC_ALL="$given" bash -c '. "$0/scripts/console-locale.sh"; echo "$LC_ALL"' "$root")
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "LC_ALL=$given: got $got, expected $expected"
        failed=$((failed + 1))
    fi
}
check C C.UTF-8
check POSIX C.UTF-8
check xx_XX.NOWHERE C.UTF-8
check C.UTF-8 C.UTF-8
if [ -d "$locales/zh_CN.GBK" ]; then
    check zh_CN.GBK zh_CN.GBK
else
    echo "no GBK locale could be made (package locales): that case is not checked"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
