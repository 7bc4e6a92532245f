#!/usr/bin/env bash
# Builds the library and its CLI, writes a small catalog set into a sandbox
# and shows translations, fallbacks and plurals.
#   TOLK_DEMO_BUILD  build directory to use (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLK_DEMO_BUILD:-build/release}
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolk_cli tolk_demo_catalogs >/dev/null
build=$(cd "$build" && pwd)
export PATH="$build/tools:$PATH"
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
cd "$sandbox"
# Only what each line sets below decides the locale.
unset LANGUAGE LANG OUTPUT_CHARSET HOME X11ROOT
for v in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
export UNIXROOT=T:

# Prints the command (quoting words that need it), then its output.
show() {
  local word line=""
  for word in "$@"; do
    case $word in
      *[!A-Za-z0-9_=:./@-]*) word="'$word'" ;;
    esac
    line+="$word "
  done
  printf '  $ %s\n' "${line% }"
  env "$@" 2>&1 | sed 's/^/    /'
}

echo "No catalog anywhere: the message itself comes back."
show LANG=de_DE.UTF-8 tolk "Hello, world"

"$build/tools/tolk_demo_catalogs" "$sandbox"
echo
echo "Catalogs written (UNIXROOT=T: puts the standard directory in the sandbox):"
find T: -name '*.mo' | sort | sed 's/^/    /'

echo
echo "A translation, and the fallback from de_DE.UTF-8 to de:"
show LANG=de tolk -d demo "Hello, world"
show LANG=de_DE.UTF-8 tolk -d demo "Hello, world"

echo
echo "A LANGUAGE list is tried in order; French has no \"Good morning\":"
show LANG=de_DE.UTF-8 LANGUAGE=fr:de tolk -d demo "Hello, world"
show LANG=de_DE.UTF-8 LANGUAGE=fr:de tolk -d demo "Good morning"

echo
echo "Plurals follow each catalog's own rule (French takes the singular for 0):"
for lang in de fr; do
  for n in 0 1 2 5; do
    show LANG=$lang tolk -n -d demo "%u file" "%u files" $n
  done
done

echo
echo "Untranslated: a language without a catalog, the C locale, an unknown message:"
show LANG=sv_SE.UTF-8 tolk -d demo "Hello, world"
show LANG=C LANGUAGE=de tolk -d demo "Hello, world"
show LANG=de tolk -d demo "Good night"
show LANG=sv tolk -n -d demo "%u file" "%u files" 1
show LANG=sv tolk -n -d demo "%u file" "%u files" 3

echo
echo "Why a translation appears, step by step:"
show LANG=de_DE.UTF-8 LANGUAGE=fr:de tolk explain -d demo "Good morning"
