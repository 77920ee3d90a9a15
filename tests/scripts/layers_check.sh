#!/bin/bash
# check_layers.py on a small tree and list of its own: a tree that keeps the allowed edges
# passes, and each kind of offence (an edge the list does not allow, an operating-system
# header outside platform, another subsystem's private header, a subsystem the list lacks,
# an upward edge not marked as one, a marked upward edge no longer used, a catalogue header
# that includes code) makes it fail and name the file or the list.
set -u
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
layers=$tmp/layers.txt

fresh() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/platform" "$tmp/src/core" "$tmp/src/memory" "$tmp/src/symbols"
  printf '#include <unistd.h>\n' > "$tmp/src/platform/services.cpp"
  printf '#include "platform/services.h"\n#include "memory/dynmem.h"\n#include <cstdint>\n' \
    > "$tmp/src/core/values.cpp"
  printf '#include "memory/gc_internal.h"\n#include "core/modules.h"\n' > "$tmp/src/memory/roots.cpp"
  printf '#include "symbols/numbers.inc"\n' > "$tmp/src/symbols/numbers.h"
  printf '#include "symbols/numbers.h"\n' >> "$tmp/src/platform/services.cpp"
  cat > "$layers" <<'LIST'
any: symbols/numbers.h
platform:
symbols: platform
memory: platform ^core
core: platform memory
LIST
}

fresh
if ! out=$(python3 "$check" "$tmp" "$layers"); then
  echo "a tree with allowed edges only is refused: $out"; exit 1
fi

status=0
expect_refused() {  # description, text the report must hold
  if out=$(python3 "$check" "$tmp" "$layers"); then
    echo "accepted: $1"; status=1
  elif ! grep -qF "$2" <<<"$out"; then
    echo "refused without naming $2: $1 ($out)"; status=1
  fi
  fresh
}

printf '#include "core/values.h"\n' >> "$tmp/src/platform/services.cpp"
expect_refused "platform including core" "src/platform/services.cpp:3"
printf '#include <sys/mman.h>\n' >> "$tmp/src/core/values.cpp"
expect_refused "an operating-system header in core" "src/core/values.cpp:4"
printf '#include "memory/gc_internal.h"\n' >> "$tmp/src/core/values.cpp"
expect_refused "core including a private header of memory" "src/core/values.cpp:4"
mkdir -p "$tmp/src/newpart" && printf '\n' > "$tmp/src/newpart/a.cpp"
expect_refused "a subsystem missing from the list" "src/newpart"
sed -i 's/^memory: platform ^core/memory: platform core/' "$layers"
expect_refused "an upward edge not marked" "memory may include core only upwards"
printf '#include "platform/services.h"\n' > "$tmp/src/memory/roots.cpp"
expect_refused "a marked upward edge no longer used" "memory -> core is no longer used"
printf '#include "memory/dynmem.h"\n' >> "$tmp/src/symbols/numbers.h"
expect_refused "a catalogue header that includes code" "src/symbols/numbers.h:2"
exit $status
