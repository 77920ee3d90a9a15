#!/bin/bash
# check_layers.py on a small tree of its own: a tree that keeps the allowed edges passes,
# and each kind of offence (an edge the list does not allow, an operating-system header
# outside platform, another subsystem's private header, a subsystem the list lacks) makes
# it fail and name the file.
set -u
check=$1 layers=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fresh() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/platform" "$tmp/src/core" "$tmp/src/memory"
  printf '#include <unistd.h>\n' > "$tmp/src/platform/services.cpp"
  printf '#include "platform/services.h"\n#include "memory/dynmem.h"\n#include <cstdint>\n' \
    > "$tmp/src/core/values.cpp"
  printf '#include "memory/gc_internal.h"\n' > "$tmp/src/memory/roots.cpp"
}

fresh
if ! out=$(python3 "$check" "$tmp" "$layers"); then
  echo "a tree with allowed edges only is refused: $out"; exit 1
fi

status=0
expect_refused() {  # description, file that must be named
  if out=$(python3 "$check" "$tmp" "$layers"); then
    echo "accepted: $1"; status=1
  elif ! grep -q "$2" <<<"$out"; then
    echo "refused without naming $2: $1 ($out)"; status=1
  fi
  fresh
}

printf '#include "core/values.h"\n' >> "$tmp/src/platform/services.cpp"
expect_refused "platform including core" "src/platform/services.cpp:2"
printf '#include <sys/mman.h>\n' >> "$tmp/src/core/values.cpp"
expect_refused "an operating-system header in core" "src/core/values.cpp:4"
printf '#include "memory/gc_internal.h"\n' >> "$tmp/src/core/values.cpp"
expect_refused "core including a private header of memory" "src/core/values.cpp:4"
mkdir -p "$tmp/src/newpart" && printf '\n' > "$tmp/src/newpart/a.cpp"
expect_refused "a subsystem missing from the list" "src/newpart"
exit $status
