#!/usr/bin/env bash
# Builds the library and its CLI, writes a small catalog set into a sandbox
# and shows translations, fallbacks and plurals.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tolk_cli tolk_demo_catalogs >/dev/null
tolk=$PWD/build/release/tools/tolk
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
cd "$sandbox"
unset LANGUAGE LC_ALL LC_MESSAGES LANG OUTPUT_CHARSET HOME X11ROOT
show() { printf '  $ %s\n' "$*"; env "$@" | sed 's/^/    /'; }
echo "No catalog anywhere: the message itself comes back."
show UNIXROOT=T: LANG=de_DE.UTF-8 "$tolk" "Hello, world"
