#!/usr/bin/env bash
# Makes the Debian packages libtolk1, libtolk-dev and tolk-tools from this
# tree: a Release build installed under /usr, packaged by CPack.
#   package.sh [OUT_DIR [C_COMPILER CXX_COMPILER]]   (default: build/package)
# The .deb files are left in OUT_DIR; the build tree is OUT_DIR/build.
# TOLK_PACKAGE_CONTACT="NAME <ADDRESS>" in the environment sets the
# Maintainer field (default: a placeholder, and cpack warns about it).
# The README and the reference notes go to /usr/share/doc/libtolk-dev, the
# package that holds them.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build/package}
cc=${2:-cc}
cxx=${3:-c++}
mkdir -p "$out"
out=$(cd "$out" && pwd)
contact=()
if [ -n "${TOLK_PACKAGE_CONTACT:-}" ]; then
  contact=(-DTOLK_PACKAGE_CONTACT="$TOLK_PACKAGE_CONTACT")
fi
cmake -S "$src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_DOCDIR=share/doc/libtolk-dev \
  -DTOLK_BUILD_TESTS=OFF -DTOLK_BUILD_BENCH=OFF -DTOLK_SANITIZE=OFF "${contact[@]}" >/dev/null
cmake --build "$out/build" -j "${JOBS:-$(nproc)}" --target tolk tolk_cli tolk_man
rm -f "$out"/*.deb
(cd "$out/build" && cpack -G DEB -B "$out/cpack" >/dev/null)
mv "$out"/cpack/*.deb "$out"/
rm -rf "$out/cpack"
ls "$out"/*.deb
