#!/usr/bin/env bash
# A long fuzzing campaign, run by hand (not in CI): every fuzzer for SECONDS
# with AddressSanitizer and UndefinedBehaviorSanitizer, all at once, each
# going on after a crash (fork mode) so that one finding does not end its
# run.  Afterwards each corpus is minimised with -merge=1 back into
# fuzz/corpus/NAME, and crashes, leaks and timeouts are left in
# build/campaign/NAME/artifacts/.
#   fuzz-campaign.sh [SECONDS] [NAME...]     (default 1800 s, every fuzzer)
#   fuzz-campaign.sh merge [NAME...]         (only merge the last campaign's corpora)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-1800}
shift || true
merge_only=0
if [ "$seconds" = merge ]; then merge_only=1; fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLK_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)"
if [ $# -gt 0 ]; then names=("$@"); else
  names=()
  for f in build/fuzz/fuzz/*_fuzz; do names+=("$(basename "$f")"); done
fi
for name in "${names[@]}"; do
  [ "$merge_only" = 1 ] && break
  short=${name%_fuzz}
  dir=$root/build/campaign/$short
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/run"
  cp -r "fuzz/corpus/$short/." "$dir/corpus/" 2>/dev/null || true
  dict=()
  [ -f "fuzz/$short.dict" ] && dict=("-dict=$root/fuzz/$short.dict")
  ( cd "$dir/run" && ASAN_OPTIONS=detect_leaks=1 "$root/build/fuzz/fuzz/$name" \
      -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/artifacts/" "${dict[@]}" "$dir/corpus" >"$dir/log" 2>&1 ) &
done
wait
for name in "${names[@]}"; do
  short=${name%_fuzz}
  dir=$root/build/campaign/$short
  rm -rf "$dir/merged" && mkdir -p "$dir/merged"
  # Absolute paths: some fuzzers work in a sandbox directory of their own.
  if "$root/build/fuzz/fuzz/$name" -merge=1 "$dir/merged" "$root/fuzz/corpus/$short" "$dir/corpus" \
      >"$dir/merge.log" 2>&1 && [ -n "$(ls -A "$dir/merged")" ]; then
    rm -rf "$root/fuzz/corpus/$short" && mkdir -p "$root/fuzz/corpus/$short"
    cp "$dir/merged"/* "$root/fuzz/corpus/$short/"
  else
    echo "$short: merge failed (see $dir/merge.log); seed corpus left as it was"
  fi
  findings=$(ls "$dir/artifacts" | wc -l)
  echo "$short: $(ls "$root/fuzz/corpus/$short" | wc -l) inputs after merge, $findings findings"
done
