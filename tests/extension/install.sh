#!/bin/bash
# Installs the build into a temporary prefix and uses it as an outside developer would:
# the files are where the install rules put them, the example extension and a small C
# program build from the installed headers with pkg-config alone, and the installed host
# loads the extension and runs its functions (check.sh).
# Usage: install.sh BUILD-DIR SOURCE-DIR [EXTRA-CFLAGS]   (exit 77: pkg-config missing)
set -u
build=$1
src=$2
extra=${3:-}
command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
for f in lib/libzulerunt.so lib/ZULENATN.DLL include/zuleno/zuleno.h include/zuleno/items.h \
         include/zuleno/oldspace.h bin/zuleno lib/pkgconfig/zuleno.pc \
         share/zuleno/examples/extension/zuext.c share/doc/zuleno/extending.md; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags=$(pkg-config --cflags --libs zuleno) || { echo "pkg-config does not know zuleno"; exit 1; }
case "$flags" in
  *"$src"*|*"$build"*) echo "the flags lead back into the tree: $flags"; fail=1 ;;
esac
work="$prefix/work"
mkdir "$work"
# shellcheck disable=SC2086
gcc -m32 -shared -fPIC -Wall -Werror $extra -o "$work/ZUEXT.DLL" \
    "$prefix/share/zuleno/examples/extension/zuext.c" $flags ||
  { echo "the example extension does not build from the installed files"; exit 1; }
# shellcheck disable=SC2086
gcc -m32 -Wall -Werror $extra -o "$work/outside" "$src/tests/extension/outside.c" $flags ||
  { echo "an outside program does not build"; exit 1; }
got=$("$work/outside")
[ "$got" = "outside 7 1 1" ] || { echo "outside program printed [$got]"; fail=1; }
# The installed host finds its nation library beside the installed runtime: the messages
# carry the nation texts.
bash "$src/tests/extension/check.sh" "$prefix/bin/zuleno" "$work/ZUEXT.DLL" || fail=1
ZU_GC_STRESS=1 bash "$src/tests/extension/check.sh" "$prefix/bin/zuleno" "$work/ZUEXT.DLL" || fail=1
exit $fail
