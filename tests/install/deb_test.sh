#!/bin/sh
# Builds the Debian package and checks its contents and dependencies.
# Usage: deb_test.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb="$(ls "$work"/*.deb)"
contents="$(dpkg-deb -c "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"
fail=0
for f in ./usr/lib/libTarnscope.so.0 ./usr/lib/tarnscope/views.so ./usr/lib/tarnscope/view-commands.so \
         ./usr/include/tarnscope.h ./usr/bin/tarnscope \
         ./usr/lib/cmake/Tarnscope/TarnscopeConfig.cmake ./usr/lib/pkgconfig/tarnscope.pc; do
  echo "$contents" | grep -q " $f" || { echo "missing in package: $f"; fail=1; }
done
for d in libqt5core5a libqt5widgets5 libfftw3-single3; do
  echo "$depends" | grep -q "$d" || { echo "missing dependency: $d (Depends: $depends)"; fail=1; }
done
[ $fail -eq 0 ] && echo "package $(basename "$deb"): Depends: $depends"
exit $fail
