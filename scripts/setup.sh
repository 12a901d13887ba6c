#!/bin/sh
# Installs the Debian packages the build, tests and demo need (when run as root),
# then checks that they are present.
set -e
PACKAGES="build-essential cmake pkg-config qtbase5-dev libfftw3-dev \
libgtest-dev libgmock-dev googletest libbenchmark-dev \
libglib2.0-dev libx11-dev libxtst-dev x11-utils xvfb xauth fonts-dejavu-core \
clang-14 libclang-rt-14-dev python3 python3-numpy python3-distributed libpng-dev libxcb1-dev \
libgtk-3-dev python3-gi gir1.2-gtk-3.0 python3-pyqt5 python3-tk"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = "0" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
  else
    echo "missing Debian packages:$missing" >&2
    echo "install them with: sudo apt-get install$missing" >&2
    exit 1
  fi
fi
