#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest. Now and then Wine fails before
# the program has run at all: a new client cannot reach the server ("wine
# client error:0: recvmsg: ..."), or the loader dies without a word. Only
# then it is started again, once; every test program prints its first line
# as it starts, so a run that printed nothing never started. Any failure of
# the program itself is passed on as it is.
set -u
out=$(mktemp)
err=$(mktemp)
code=$(mktemp)
trap 'rm -f "$out" "$err" "$code"' EXIT
for attempt in 1 2; do
    { wine "$@" 2>&1 1>&3 3>&- | tee "$err" >&2; echo "${PIPESTATUS[0]}" >"$code"; } 3>&1 | tee "$out"
    status=$(cat "$code")
    if [ $status -ne 0 ] && [ $attempt -eq 1 ]; then
        if head -n 1 "$err" | grep -q '^wine client error:' || { [ ! -s "$out" ] && [ ! -s "$err" ]; }; then
            echo "wine-run: Wine did not start (status $status); once more" >&2
            continue
        fi
    fi
    break
done
exit $status
