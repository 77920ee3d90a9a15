#!/usr/bin/env bash
# A second locale for the day and month names of the international setting: de_DE in
# UTF-8, whose names the runtime converts to its ANSI code page ("März"). The tests of
# those names skip when it is missing, so a failure here only reports and leaves the
# set-up going on.
set -u
have() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf8'; }
have && exit 0
if ! command -v localedef >/dev/null 2>&1; then
  echo "dates.sh: localedef is missing (package locales); the German name tests skip" >&2
  exit 0
fi
localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1
if ! have; then
  echo "dates.sh: de_DE.UTF-8 could not be generated; the German name tests skip" >&2
fi
exit 0
