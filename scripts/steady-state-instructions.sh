#!/usr/bin/env bash
# Instruction counts per call of the steady-state cases of
# bench/steady_state.cpp (the hit, the untranslated call, 1 000 domains,
# 1 000 locales, ... and their floors), counted by callgrind inside
# measured_calls() only, after warm-up, with 30 and with 48 environment
# variables; then the same ratios the timed program prints.
#   scripts/steady-state-instructions.sh [PROGRAM] [CALLS]
# PROGRAM defaults to build/gcc-release/bench/tolk_steady_state.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/gcc-release/bench/tolk_steady_state}
calls=${2:-2048}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
[ -x "$program" ] || { echo "no $program: build the release tree first" >&2; exit 2; }

work=$(mktemp -d /tmp/tolk-instructions-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$program" --prepare "$work/tree"

declare -A count
for name in $("$program" --list); do
  for vars in 30 48; do
    out="$work/callgrind.$name.$vars"
    valgrind --tool=callgrind --toggle-collect=measured_calls --callgrind-out-file="$out" \
      "$program" --count "$name" "$vars" "$calls" "$work/tree" >"$work/log" 2>&1 ||
      { cat "$work/log" >&2; exit 1; }
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$out" | head -n1)
    count[$name.$vars]=$(( (total + calls / 2) / calls ))
  done
done

printf '%-44s %10s %10s\n' "instructions per call" "30 vars" "48 vars"
for name in $("$program" --list); do
  printf '%-44s %10s %10s\n' "$name" "${count[$name.30]}" "${count[$name.48]}"
done
echo
ratio() {  # label tolk reference
  printf '%-44s' "$1"
  for vars in 30 48; do
    awk -v a="${count[$2.$vars]}" -v b="${count[$3.$vars]}" 'BEGIN { printf " %9.2fx", a / b }'
  done
  echo
}
ratio "hit / ideal probe" hit ideal
ratio "hit, message rewritten in one buffer / ideal" rewritten ideal
ratio "untranslated, 5 names / one env pass" untranslated5 env-pass
ratio "untranslated, 5 names / five getenv" untranslated5 getenv5
ratio "last of 1000 domains / 1 domain" domains-last bound1
ratio "first of 1000 domains / 1 domain" domains-first bound1
ratio "asked later / hit" later1 hit
ratio "asked later, last of 1000 domains / hit" later-domains hit
ratio "1000 locales loaded / hit" locales hit
ratio "relative binding / hit" relative hit
ratio "plural hit / hit" plural hit
ratio "converted hit / hit" converted hit
ratio "context hit / plain hit of the message" context ctx-plain
ratio "context hit / plain hit, one buffer" context ctx-rewritten
ratio "context, one message repeated / plain" context-repeat plain-repeat
ratio "literal context TOLK_DPGETTEXT / plain" literal-macro literal-plain
ratio "literal context tolk_dpgettext / plain" literal-call literal-plain
