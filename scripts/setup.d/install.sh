#!/usr/bin/env bash
# pkg-config, for the installation test: it builds the example extension and a small C
# program from an installed runtime with `pkg-config --cflags --libs zuleno`. Without it that
# test is skipped, so a failure here only reports.
set -u
export DEBIAN_FRONTEND=noninteractive
command -v pkg-config >/dev/null && exit 0
if ! apt-get update -qq >/dev/null 2>&1 || ! apt-get install -y -qq pkgconf >/dev/null 2>&1; then
  echo "install.sh: pkgconf could not be installed; the installation test will be skipped" >&2
fi
exit 0
