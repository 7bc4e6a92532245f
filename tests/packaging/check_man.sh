#!/usr/bin/env bash
# Renders a manual page as man(1) would and fails on any warning of the
# formatter; with an export list, also fails when a name the shared library
# exports is not documented on the page.
#   check_man.sh PAGE [EXPORTS_FILE]
set -euo pipefail
page=$1
exports=${2:-}
command -v groff >/dev/null || { echo "groff is not installed" >&2; exit 1; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
groff -man -Tutf8 -ww "$page" >"$out" 2>"$err"
if [ -s "$err" ]; then
  echo "groff warns on $page:" >&2
  cat "$err" >&2
  exit 1
fi
[ -s "$out" ] || { echo "$page renders empty" >&2; exit 1; }
if [ -n "$exports" ]; then
  # Rendered text may emphasise and hyphenate; compare against the plain
  # text with hyphenated line ends joined (no exported name has a hyphen).
  text=$(sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' "$out" |
         sed -e ':a' -e '/[-‐]$/{N;s/[-‐]\n *//;ba' -e '}' | tr '\n' ' ')
  missing=0
  while read -r name; do
    case $name in ''|'#'*) continue ;; esac
    if ! grep -qF -- "$name" <<<"$text"; then
      echo "$page does not document $name" >&2
      missing=1
    fi
  done <"$exports"
  [ "$missing" = 0 ] || exit 1
fi
echo "$page: ok"
