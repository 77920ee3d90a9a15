#!/bin/bash
# The example extension as a program meets it: loaded by the host with --load and with
# LoadLib, its functions called from lines, errors inside them reported as the host reports
# every error. Usage: check.sh ZULENO LIBRARY
set -u
zuleno=$1
lib=$2
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

expect() {  # expect NAME EXPECTED-STATUS EXPECTED-OUTPUT COMMAND...
  local name=$1 want_status=$2 want=$3
  shift 3
  local got status
  got=$("$@" 2>"$tmp/err")
  status=$?
  if [ "$status" -ne "$want_status" ] || [ "$got" != "$want" ]; then
    echo "$name: status $status (expected $want_status)"
    echo "  got:      [$got]"
    echo "  expected: [$want]"
    sed 's/^/  stderr: /' "$tmp/err"
    fail=1
  fi
}

expect split 0 '         4 bb  b' \
  "$zuleno" --load "$lib" -e '? ALen(EXSPLIT("a,bb,,c", ",")), EXSPLIT("a,bb,,c", ",")[2], EXSPLIT("a,bb,,c", ",")[3], EXSPLIT("a--b", "--")[2]'
expect eval 0 '        42/from C/         2.50' \
  "$zuleno" --load "$lib" -e '? EXEVAL({|n, s, f| Str(n) + "/" + s + "/" + Str(f)})'
# The kept copy is an old-space array of new strings: the collections move the strings and
# the copy keeps up with them.
expect old_space 0 '.T. .T. .T. one          2 .T. NIL .F.' \
  "$zuleno" --load "$lib" -e '? EXKEEP({"one", Str(2)}), EXISOLD(), EXCOLLECT(5) > 0, EXKEPT()[1], EXKEPT()[2], EXCOLLECT(3) > 0, EXFREE(), EXISOLD()'
expect wrong_argument 1 '' "$zuleno" --load "$lib" -e 'EXSPLIT(1, ",")'
grep -q 'ENFORCETYPE' "$tmp/err" || { echo "wrong_argument: no ENFORCETYPE in [$(cat "$tmp/err")]"; fail=1; }
# An error inside the block that EXEVAL evaluates leaves the line through the host's
# recovery; the script goes no further.
printf '%s\n' '? EXEVAL({|n, s| n + s})' '? "not reached"' >"$tmp/error.zu"
expect error_in_block 1 '' "$zuleno" --load "$lib" "$tmp/error.zu"
grep -q '^.*error.zu:1: error' "$tmp/err" || { echo "error_in_block: report [$(cat "$tmp/err")]"; fail=1; }
# LoadLib from a program: its functions are there for the lines compiled after it.
printf '%s\n' "? LoadLib(\"$lib\"), LoadLib(\"no such library\")" '? ALen(EXSPLIT("x y z", " "))' >"$tmp/load.zu"
expect loadlib 0 $'.T. .F.\n         3' "$zuleno" "$tmp/load.zu"
expect missing_library 2 '' "$zuleno" --load "$tmp/none.so" -e '? 1'
exit $fail
