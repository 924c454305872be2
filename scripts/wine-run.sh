#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest. Now and then a new Wine client
# cannot reach the server ("wine client error:0: recvmsg: ..."), before the
# program has run at all; only then it is started again, once. Any failure of
# the program itself is passed on as it is.
set -u
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2; do
    { wine "$@" 2>&1 1>&3 3>&- | tee "$err" >&2; } 3>&1
    status=${PIPESTATUS[0]}
    if [ $status -ne 0 ] && [ $attempt -eq 1 ] && head -n 1 "$err" | grep -q '^wine client error:'; then
        echo "wine-run: Wine did not start; once more" >&2
        continue
    fi
    break
done
exit $status
