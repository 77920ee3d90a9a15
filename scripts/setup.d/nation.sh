#!/usr/bin/env bash
# The locale of the built-in nation functions: en_US in the Windows-1252 character set, so
# that the runtime collates its ANSI bytes with strcoll_l directly. Without it the runtime
# falls back to byte order, so a failure here only reports and leaves the set-up going on.
set -u
have() { locale -a 2>/dev/null | grep -qix 'en_US\.cp1252'; }
have && exit 0
if ! command -v localedef >/dev/null 2>&1; then
  echo "nation.sh: localedef is missing (package locales); collation stays in byte order" >&2
  exit 0
fi
# localedef warns about characters the charmap lacks; the locale it writes is still sound.
localedef -i en_US -f CP1252 en_US.CP1252 >/dev/null 2>&1
if ! have; then
  echo "nation.sh: en_US.CP1252 could not be generated; collation stays in byte order" >&2
fi
exit 0
