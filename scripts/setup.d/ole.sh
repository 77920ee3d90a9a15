#!/usr/bin/env bash
# Python's olefile (Debian's python3-olefile), the independent reader and writer the
# compound-file checks compare the runtime against. The checks skip with a message when it
# is missing, so a failure here only reports and leaves the set-up going on.
set -u
export DEBIAN_FRONTEND=noninteractive
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
installed python3-olefile && exit 0
if ! apt-get install -y -qq python3-olefile >/dev/null 2>&1; then
  if ! apt-get update -qq >/dev/null 2>&1 ||
     ! apt-get install -y -qq python3-olefile >/dev/null 2>&1; then
    echo "ole.sh: python3-olefile could not be installed; the compound-file checks skip" >&2
  fi
fi
exit 0
