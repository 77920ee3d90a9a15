#!/usr/bin/env bash
# The classic uuencode of Debian's sharutils, against whose output the tests check
# UUDecodeLine. Those tests skip when it is missing, so a failure here only reports and
# leaves the set-up going on.
set -u
export DEBIAN_FRONTEND=noninteractive
command -v uuencode >/dev/null 2>&1 && exit 0
if ! apt-get update -qq >/dev/null 2>&1; then
  echo "encoders.sh: apt-get update failed; the uuencode tests skip" >&2
  exit 0
fi
if ! apt-get install -y -qq sharutils >/dev/null 2>&1; then
  echo "encoders.sh: sharutils could not be installed; the uuencode tests skip" >&2
fi
exit 0
