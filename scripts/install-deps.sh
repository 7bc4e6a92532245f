#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# groff-base renders the manual pages; dpkg-dev (dpkg-shlibdeps,
# dpkg-architecture) and file serve CPack's Debian packages; libicu-dev
# checks the plural-rule table (the tools do not link it).
packages=(g++ cmake ninja-build pkgconf libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev groff-base dpkg-dev file libicu-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
