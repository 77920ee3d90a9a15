#!/usr/bin/env bash
# The runtime against the Lua 5.4 interpreter on the same work, side by side in one run:
# each row runs as a whole process through `zuleno` and through `lua5.4`, three times each;
# the median of each, less the median start-up of an empty program of the same
# interpreter, gives the work's time, and the row prints both times and their ratio
# (above 1: the runtime is slower). The scaling row builds live arrays of four sizes and
# prints the time per element of each against that of the smallest.
#
#   bash bench/vs_lua.sh [BUILD]      (BUILD defaults to build; needs lua5.4 on the PATH)
set -eu
build=${1:-build}
zuleno="$build/bin/zuleno"
[ -x "$zuleno" ] || { echo "vs_lua: $zuleno not built" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "vs_lua: lua5.4 not installed (scripts/setup.sh bench)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Milliseconds of one run of "$@"; the output goes to $dir/out (checked by the caller).
run_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >"$dir/out" 2>&1 || { echo "vs_lua: failed: $* :: $(head -c 300 "$dir/out")" >&2; kill $$; }
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
# Median of three runs, in milliseconds.
median_ms() {
  local a b c
  a=$(run_ms "$@"); b=$(run_ms "$@"); c=$(run_ms "$@")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -n | sed -n 2p
}
# The last line a program printed, trimmed: both sides of a row must agree on it.
answer() { tail -n 1 "$dir/out" | tr -d ' \r'; }

printf '? 1\n' >"$dir/empty.zu"
printf 'print(1)\n' >"$dir/empty.lua"
zu0=$(median_ms "$zuleno" "$dir/empty.zu")
lua0=$(median_ms lua5.4 "$dir/empty.lua")
echo "start-up: zuleno ${zu0} ms, lua5.4 ${lua0} ms (subtracted below)"
printf '%-44s %10s %10s %8s\n' "work" "zuleno ms" "lua ms" "ratio"

# row NAME ZULENO-PROGRAM LUA-PROGRAM: both print one check value last.
row() {
  local name=$1
  printf '%s\n' "$2" >"$dir/row.zu"
  printf '%s\n' "$3" >"$dir/row.lua"
  local z l za la
  z=$(median_ms "$zuleno" "$dir/row.zu"); za=$(answer)
  l=$(median_ms lua5.4 "$dir/row.lua"); la=$(answer)
  if [ "$za" != "$la" ]; then
    echo "vs_lua: $name: the two programs disagree ($za vs $la)" >&2
    exit 1
  fi
  z=$((z > zu0 ? z - zu0 : 1)); l=$((l > lua0 ? l - lua0 : 1))
  printf '%-44s %10d %10d %7.2fx\n' "$name" "$z" "$l" "$(awk -v a="$z" -v b="$l" 'BEGIN { print a / b }')"
  last_zu=$z
}

live_arrays_zu() { printf 'a := ArrayNew(%d)\nAEvalOld(a, {|x, i| a[i] := {i}})\n? a[%d][1]\n' "$1" "$1"; }
live_arrays_lua() { printf 'local a = {}\nfor i = 1, %d do a[i] = {i} end\nprint(a[%d][1])\n' "$1" "$1"; }

row "build 1 000 000 live arrays {i}" "$(live_arrays_zu 1000000)" "$(live_arrays_lua 1000000)"

row "build 1 000 000 live strings" \
  'a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := "s" + NTrim(i)})
? a[1000000]' \
  'local a = {}
for i = 1, 1000000 do a[i] = "s" .. tostring(i) end
print(a[1000000])'

row "evaluate a block 10 000 000 times" \
  'n := 0
inner := ArrayNew(10000)
outer := ArrayNew(1000)
blk := {|x, i| n := n + 1}
AEvalOld(outer, {|| AEvalOld(inner, blk)})
? n' \
  'local n = 0
local f = function(x, i) n = n + 1 end
for j = 1, 1000 do for i = 1, 10000 do f(nil, i) end end
print(n)'

row "nested Eval of a block, 1 000 000 times" \
  'inc := {|y| y + 1}
a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := Eval(inc, i)})
? a[1000000]' \
  'local inc = function(y) return y + 1 end
local a = {}
local g = function(i) a[i] = inc(i) end
for i = 1, 1000000 do g(i) end
print(a[1000000])'

row "ASort 1 000 000 numbers with a block" \
  'a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := (i * 7919) % 1000003})
ASort(a, , , {|x, y| x < y})
? Int(a[1]), Int(a[500000]), Int(a[1000000])' \
  'local a = {}
for i = 1, 1000000 do a[i] = (i * 7919) % 1000003 end
table.sort(a, function(x, y) return x < y end)
print(a[1] .. " " .. a[500000] .. " " .. a[1000000])'

row "Upper(SubStr()) 1 000 000 times" \
  's := "the quick brown fox jumps over the lazy dog"
a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := Upper(SubStr(s, i % 30 + 1, 5))})
? a[1000000]' \
  'local s = "the quick brown fox jumps over the lazy dog"
local a = {}
for i = 1, 1000000 do a[i] = string.upper(string.sub(s, i % 30 + 1, i % 30 + 5)) end
print(a[1000000])'

row "At() 1 000 000 times" \
  's := "the quick brown fox jumps over the lazy dog"
a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := At("lazy", s)})
? a[1000000]' \
  'local s = "the quick brown fox jumps over the lazy dog"
local a = {}
for i = 1, 1000000 do a[i] = string.find(s, "lazy", 1, true) end
print(a[1000000])'

row "Replicate() 1 000 000 times" \
  'a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := Replicate("ab", 8)})
? Len(a[1000000])' \
  'local a = {}
for i = 1, 1000000 do a[i] = string.rep("ab", 8) end
print(#a[1000000])'

row "Str(x, 10, 2) 1 000 000 times" \
  'a := ArrayNew(1000000)
AEvalOld(a, {|x, i| a[i] := Str(i / 4, 10, 2)})
? a[1000000]' \
  'local a = {}
for i = 1, 1000000 do a[i] = string.format("%10.2f", i / 4) end
print(a[1000000])'

echo
echo "scaling: live arrays {i}, time per element (zuleno) against 125 000"
base_per=""
for n in 125000 250000 500000 1000000; do
  printf '%s\n' "$(live_arrays_zu $n)" >"$dir/scale.zu"
  z=$(median_ms "$zuleno" "$dir/scale.zu")
  z=$((z > zu0 ? z - zu0 : 1))
  per=$(awk -v z="$z" -v n="$n" 'BEGIN { print z * 1000000 / n }')
  [ -n "$base_per" ] || base_per=$per
  printf '  %8d elements %8d ms %8.1f ns/element %6.2fx\n' "$n" "$z" "$per" \
    "$(awk -v a="$per" -v b="$base_per" 'BEGIN { print a / b }')"
done
verdict=$(awk -v a="$per" -v b="$base_per" 'BEGIN { print (a <= 1.5 * b) ? "linear" : "NOT linear" }')
echo "  per element at 1 000 000 against 125 000: $verdict (the mark is 1.5x)"

echo
echo "10 000 000 live small strings with the default space (zuleno only)"
printf '%s\n' 'a := ArrayNew(10000000)' 'AEvalOld(a, {|x, i| a[i] := "s" + NTrim(i)})' '? a[10000000]' >"$dir/big.zu"
z=$(run_ms "$zuleno" "$dir/big.zu")
printf '  %d ms, last element %s\n' "$z" "$(answer)"
