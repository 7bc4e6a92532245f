#!/usr/bin/env bash
# Builds the library and its CLI, compiles the example sources in examples/
# into catalogs in a sandbox and shows translations, fallbacks, plurals and a
# context.
#   TOLK_DEMO_BUILD  build directory to use (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLK_DEMO_BUILD:-build/release}
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolk_cli >/dev/null
build=$(cd "$build" && pwd)
examples=$(pwd)/examples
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

echo
echo "Compile each example source to where the directory rules look (UNIXROOT=T:"
echo "puts the standard directory /usr/share/locale in the sandbox):"
for lang in de fr; do
  mkdir -p "T:/usr/share/locale/$lang/LC_MESSAGES"
  cp "$examples/$lang.po" "$lang.po"
  show tolk compile -o "T:/usr/share/locale/$lang/LC_MESSAGES/demo.mo" "$lang.po"
done
find T: -name '*.mo' | sort | sed 's/^/    /'

echo
echo "A mistake in a source is reported with its line and column, and nothing is written:"
printf 'msgid "Hello"\nmsgstr "Hallo\n' >broken.po
show tolk compile broken.po || true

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
echo "A context (msgctxt \"menu\") is looked up as context, byte 0x04, message:"
printf '  $ LANG=de_DE.UTF-8 tolk -d demo "menu\\004Open"\n'
env LANG=de_DE.UTF-8 tolk -d demo "$(printf 'menu\004Open')" | sed 's/^/    /'
show LANG=de_DE.UTF-8 tolk -d demo "Open"

echo
echo "And back from a catalog to its source:"
show tolk decompile T:/usr/share/locale/fr/LC_MESSAGES/demo.mo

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
