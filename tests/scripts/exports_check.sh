#!/bin/bash
# check_exports.sh must refuse a list that lacks one of the library's names and one that
# names a function the library does not export, and accept the list unchanged.
set -u
check=$1 lib=$2 golden=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$check" "$lib" "$golden" >/dev/null || { echo "the unchanged list is refused"; exit 1; }
sed 1d "$golden" > "$tmp/dropped"
if bash "$check" "$lib" "$tmp/dropped" >/dev/null 2>&1; then
  echo "a list without $(head -1 "$golden") is accepted"; exit 1
fi
{ cat "$golden"; echo "ZuNoSuchExport"; } | LC_ALL=C sort > "$tmp/added"
if bash "$check" "$lib" "$tmp/added" >/dev/null 2>&1; then
  echo "a list with a name the library lacks is accepted"; exit 1
fi
exit 0
