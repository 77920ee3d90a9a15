#!/bin/bash
# Compares the dynamic symbols a library defines with a checked-in list, so that no change
# inside the runtime adds, drops or renames an exported name, or changes the size of an
# exported variable.
#
#   check_exports.sh LIBRARY GOLDEN          compare; prints the difference and fails
#   check_exports.sh --write LIBRARY GOLDEN  rewrite GOLDEN from LIBRARY
#
# One line per symbol: the name of a function, or the name and byte size of a variable.
# Weak and unique symbols are left out: they are the instances of library templates
# (hash tables, number formatting) that the compiler chooses to make visible, not names of
# the runtime. So are the ODR indicators the address sanitizer adds beside each exported
# variable (__odr_asan.NAME).
set -euo pipefail

write=0
if [ "${1:-}" = "--write" ]; then
  write=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--write] LIBRARY GOLDEN" >&2
  exit 2
fi
lib=$1
golden=$2

listing() {
  nm -D --defined-only -S "$1" | grep -v ' __odr_asan[._]' | awk '
    NF == 4 && ($3 == "T" || $3 == "t") { print $4; next }
    NF == 4 { if ($3 == "W" || $3 == "V" || $3 == "u" || $3 == "w" || $3 == "v") next;
              size = $2; sub(/^0+/, "", size); print $4 " 0x" (size == "" ? "0" : size); next }
    NF == 3 { if ($2 == "W" || $2 == "V" || $2 == "u" || $2 == "w" || $2 == "v") next;
              print $3 }' | LC_ALL=C sort
}

current=$(listing "$lib")
if [ -z "$current" ]; then
  echo "$lib: no dynamic symbols read" >&2
  exit 1
fi
if [ $write = 1 ]; then
  printf '%s\n' "$current" > "$golden"
  exit 0
fi
if ! diff -u "$golden" <(printf '%s\n' "$current"); then
  echo "the exported symbols of $lib differ from $golden (lines with - are gone, + are new)" >&2
  exit 1
fi
