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
