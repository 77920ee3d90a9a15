#!/bin/bash
# Runs one script of the language through the host and compares what it wrote with the
# expected texts beside it: NAME.out for standard output; when NAME.err exists the script
# must end with exit status 1 and that text on standard error, otherwise with status 0.
# NAME.flags, when present, holds options for the host (such as --raw).
# Usage: run.sh ZULENO SCRIPT
set -u
zuleno=$1
script=$2
dir=$(dirname "$script")
name=$(basename "$script" .zu)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A directory of its own for scripts that make files: GetEnv("ZU_SCRATCH").
mkdir "$tmp/scratch"
export ZU_SCRATCH="$tmp/scratch"
# A settings store of its own, never the user's or the machine's.
export XDG_CONFIG_HOME="$tmp/config" ZU_MACHINE_CONFIG_DIR="$tmp/machine"
# From the script's directory, so that messages name the file as NAME.zu.
# NAME.flags, when present, holds options for the host (such as --raw).
flags=()
[ -f "$dir/$name.flags" ] && read -r -a flags <"$dir/$name.flags"
(cd "$dir" && "$zuleno" "${flags[@]}" "$name.zu" >"$tmp/out" 2>"$tmp/err")
status=$?
fail=0
if ! diff -u "$dir/$name.out" "$tmp/out"; then
  echo "standard output differs from $name.out"
  fail=1
fi
if [ -f "$dir/$name.err" ]; then
  if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1"; fail=1; fi
  if ! diff -u "$dir/$name.err" "$tmp/err"; then
    echo "standard error differs from $name.err"
    fail=1
  fi
else
  if [ "$status" -ne 0 ]; then echo "exit status $status, expected 0"; cat "$tmp/err"; fail=1; fi
fi
exit $fail
