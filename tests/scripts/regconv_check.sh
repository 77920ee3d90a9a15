#!/bin/bash
# The list check must notice a table that no longer matches the document: a copy of the
# tree whose table lacks one row is refused. Arguments: the script, the source tree.
set -u
script=$1 root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/include/zuleno" "$tmp/docs"
cp "$root/docs/architecture.md" "$tmp/docs/"
grep -v '^ZU_REGCONV(_PopI87Real8,' "$root/include/zuleno/regconv.inc" > "$tmp/include/zuleno/regconv.inc"
if /usr/bin/python3 "$script" "$tmp" --check 2>/dev/null; then
  echo "a table with a row dropped was accepted"
  exit 1
fi
cp "$root/include/zuleno/regconv.inc" "$tmp/include/zuleno/regconv.inc"
/usr/bin/python3 "$script" "$tmp" --check || { echo "the unchanged table was refused"; exit 1; }
