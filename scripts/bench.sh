#!/usr/bin/env bash
# Runs every benchmark program the build made (bin/bench_*), one after the other.
set -eu
build=${1:-build}
found=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built"
# Whole programs through the host against the Lua interpreter.
if [ -x "$build/bin/zuleno" ]; then
  echo "== vs_lua"
  bash "$(dirname "$0")/../bench/vs_lua.sh" "$build"
fi
