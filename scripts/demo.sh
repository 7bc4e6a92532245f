#!/usr/bin/env bash
# Builds the library, its CLI and the example program examples/hello, then
# takes the program through the whole translation cycle in a sandbox
# (extract, init, translate, compile, run, a code change, extract, update,
# stats), and shows the library's fallbacks, plurals and contexts with the
# example sources in examples/.
#   TOLK_DEMO_BUILD  build directory to use (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLK_DEMO_BUILD:-build/release}
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolk_cli tolk_example_hello >/dev/null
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
export SOURCE_DATE_EPOCH=1798761600  # the same template, dates and output at every run

# Prints the command (quoting words that need it), then its output.
show() {
  local word line=""
  for word in "$@"; do
    case $word in
      *[!A-Za-z0-9_=:./@*-]*) word="'$word'" ;;
    esac
    line+="$word "
  done
  printf '  $ %s\n' "${line% }"
  env "$@" 2>&1 | sed 's/^/    /'
}

# Fills in the translation of the entry for MSGID in FILE (every msgstr
# line of that entry, in order, by the further arguments): what a
# translator does in an editor.
translate() {
  local file=$1 msgid=$2
  shift 2
  local forms="" form
  for form in "$@"; do forms+="$form"$'\x1f'; done
  # Through the environment, so that awk keeps the backslashes as written.
  ID="msgid \"$msgid\"" FORMS="$forms" awk '
    BEGIN { n = split(ENVIRON["FORMS"], f, "\x1f") }
    $0 == ENVIRON["ID"] { inside = 1; k = 0 }
    /^$/ { inside = 0 }
    inside && /^msgstr/ { sub(/"".*$/, ""); $0 = $0 "\"" f[++k] "\"" }
    { print }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

echo "== A program from marked strings to running translations"
echo
mkdir -p src po
cp "$examples/hello/src/hello.cpp" src/
echo "The program marks its messages through <tolk.hpp> (src/hello.cpp):"
sed -n '/^static/,$p' src/hello.cpp | sed 's/^/    /'
echo
echo "1. Extract them into a template:"
show tolk extract -o po/hello.pot src/
sed -n '/^#: /,$p' po/hello.pot | sed 's/^/    /'
echo
echo "2. Start German: the header and the plural rule are filled in:"
show tolk init -l de -i po/hello.pot -o po/de.po
grep -E '^"(Language|Plural-Forms):' po/de.po | sed 's/^/    /'
echo
echo "3. Translate (here by script; a translator uses an editor):"
translate po/de.po "Hello, world!" "Hallo, Welt!"
translate po/de.po '%d file given\n' '%d Datei angegeben\n' '%d Dateien angegeben\n'
translate po/de.po "Open" "Öffnen"
sed -n '/^#: src\/hello.cpp:11/,/^$/p' po/de.po | sed 's/^/    /'
echo "4. Compile it to where the directory rules look (UNIXROOT=T: puts the"
echo "   standard directory /usr/share/locale in the sandbox):"
mkdir -p T:/usr/share/locale/de/LC_MESSAGES
show tolk compile --statistics -o T:/usr/share/locale/de/LC_MESSAGES/hello.mo po/de.po
echo
echo "5. Run the program:"
cp "$build/examples/hello" ./hello
show LANG=de_DE.UTF-8 ./hello a b
echo
echo "6. The code changes: a message is reworded and one is added."
sed -i 's/"Hello, world!"/"Hello, wide world!"/' src/hello.cpp
sed -i 's/^  std::puts(texts.pgettext("menu", "Open"));$/&\n  std::puts(texts.gettext("Goodbye"));/' src/hello.cpp
show tolk extract -o po/hello.pot src/
show tolk update po/de.po po/hello.pot
show tolk stats po/de.po
echo "   The reworded message keeps its old translation, marked fuzzy for the"
echo "   translator to check; the new one waits:"
sed -n '/^#: src\/hello.cpp:9/,/^$/p;/^#: src\/hello.cpp:13/,$p' po/de.po | sed 's/^/    /'
echo
echo "== What the library does with catalogs"
echo
echo "No catalog anywhere: the message itself comes back."
show LANG=de_DE.UTF-8 tolk "Hello, world"

echo
echo "Compile each example source of examples/ (domain demo):"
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
echo "A context (msgctxt \"menu\"): without a translation the message itself comes back:"
show LANG=de_DE.UTF-8 tolk -d demo -p menu "Open"
show LANG=sv_SE.UTF-8 tolk -d demo -p menu "Open"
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

echo
echo "The tolk program is $build/tools/tolk; to call it by name:"
echo "  export PATH=\"$build/tools:\$PATH\""
