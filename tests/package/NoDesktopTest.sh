#!/usr/bin/env bash
# kelvarn.exe without a desktop (no X display): the window it cannot show is reported on standard
# error, and it ends with 0xC0000001, of which the shell sees the low 8 bits (1).
#
#   NoDesktopTest.sh WINE_RUN KELVARN_EXE
set -u
wine_run=$1
exe=$2
stderr_file=$(mktemp)
trap 'rm -f "$stderr_file"' EXIT
env -u DISPLAY "$wine_run" "$exe" '/?' 2>"$stderr_file" >/dev/null </dev/null
status=$?
errors=$(tr -d '\r' <"$stderr_file")
printf '%s\n' "$errors"
failed=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 1 (0xC0000001)"
    failed=1
fi
for line in 'kelvarn.exe: no window could be shown (no desktop to show it on; under Wine: no X display' \
    'Unhandled exception in the User Interface Application'; do
    if ! grep -qF -- "$line" <<<"$errors"; then
        echo "FAIL: standard error lacks: $line"
        failed=1
    fi
done
exit $failed
