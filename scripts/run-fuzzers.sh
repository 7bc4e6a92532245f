#!/usr/bin/env bash
# Runs every fuzzer in BUILD_DIR/fuzz for SECONDS each, several at a time,
# starting from its seed corpus (copied, so the repository is not changed).
#   run-fuzzers.sh BUILD_DIR SECONDS [NAME...]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then names=("$@"); else
  names=()
  for f in "$build"/fuzz/*_fuzz; do [ -x "$f" ] && names+=("$(basename "$f")"); done
fi
[ ${#names[@]} -eq 0 ] && { echo "no fuzzers built"; exit 0; }
parallel=$(( $(nproc) > 1 ? $(nproc) : 1 ))
pids=()
run_one() {
  local name=$1 seeds="$root/fuzz/corpus/${1%_fuzz}"
  mkdir -p "$work/$name/corpus" "$work/$name/run"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name/corpus/" 2>/dev/null || true
  local dict="$root/fuzz/${1%_fuzz}.dict" extra=()
  [ -f "$dict" ] && extra+=("-dict=$dict")
  ( cd "$work/$name/run" && ASAN_OPTIONS=detect_leaks=1 \
      "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${extra[@]}" "$work/$name/corpus" >"$work/$name.log" 2>&1 )
}
failed=0
status_of() { wait "$1"; }
i=0
for name in "${names[@]}"; do
  run_one "$name" & pids+=($!)
  i=$((i + 1))
  if [ $((i % parallel)) -eq 0 ]; then
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
    pids=()
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
for name in "${names[@]}"; do
  runs=$(grep -E 'stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}' | tail -n1 || true)
  if ! grep -q 'Done [0-9]* runs' "$work/$name.log" ||
     grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY:' "$work/$name.log"; then
    echo "FAIL $name"; tail -n 60 "$work/$name.log"; failed=1
  else
    echo "ok   $name (${runs:-?} runs in ${seconds}s)"
  fi
done
exit $failed
