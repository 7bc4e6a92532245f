#!/usr/bin/env bash
# Writes authoring/plural_table.cpp, the plural rule of every locale for
# integer counts, from the CLDR rules of the installed ICU (libicu-dev).
# Run it after an ICU update and commit the result when the table test
# (tests/authoring/plural_table_test.cpp) passes against the new ICU.
# Usage: generate-plural-table.sh [OUTPUT]   (default: authoring/plural_table.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-authoring/plural_table.cpp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -Wall -Wextra scripts/plural-table/generate.cpp \
  $(pkg-config --cflags --libs icu-i18n icu-uc) -o "$work/generate"
"$work/generate" >"$work/table.cpp"
mv "$work/table.cpp" "$output"
echo "wrote $output"
