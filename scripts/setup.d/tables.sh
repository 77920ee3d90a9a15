#!/usr/bin/env bash
# The DBF software of Debian that the table tests read and write tables with, to show that
# the runtime's tables are the files other tools know: python3-dbf, python3-dbfread, dbview
# and shapelib's dbfcreate/dbfadd/dbfdump. The tests skip a tool that is missing, so any
# failure here only reports and leaves the set-up going on.
set -u
export DEBIAN_FRONTEND=noninteractive
pkgs="python3-dbf python3-dbfread dbview shapelib"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if ! apt-get install -y -qq $missing >/dev/null 2>&1; then
  apt-get update -qq >/dev/null 2>&1
  apt-get install -y -qq $missing >/dev/null 2>&1 ||
    echo "tables.sh: could not install$missing; the table tests skip those tools" >&2
fi
exit 0
