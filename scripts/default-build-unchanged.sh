#!/usr/bin/env bash
# Shows that the thread-safe option leaves the default build as it was:
# builds the library objects of REV (default: main) and of the working tree
# in the default Release build and compares the disassembly of each object.
# Objects that exist on one side only are listed with their size of code
# (the thread-safe build's own files compile to nothing by default).
#   default-build-unchanged.sh [REV]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
work=build/unchanged
rm -rf "$work"
mkdir -p "$work/src-$rev"
git archive "$rev" | tar -x -C "$work/src-$rev"
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLK_BUILD_TESTS=OFF -DTOLK_BUILD_TOOLS=OFF
         -DTOLK_BUILD_BENCH=OFF -DTOLK_INSTALL=OFF)
cmake -S "$work/src-$rev" -B "$work/before" "${options[@]}" >/dev/null
cmake -S . -B "$work/after" "${options[@]}" >/dev/null
for side in before after; do
  cmake --build "$work/$side" -j "$jobs" --target tolk_objects >/dev/null
  (cd "$work/$side/CMakeFiles/tolk_objects.dir" && find . -name '*.o' | sort) |
    while read -r object; do
      code=$(objdump -d --no-show-raw-insn "$work/$side/CMakeFiles/tolk_objects.dir/$object" |
             sed '1,3d; s/^ *[0-9a-f]*://')
      echo "$object $(printf '%s' "$code" | md5sum | cut -c1-12) $(printf '%s' "$code" | grep -c .)"
    done >"$work/$side.list"
done
changed=0
join -a1 -a2 -e - -o 0,1.2,2.2,2.3 "$work/before.list" "$work/after.list" |
  while read -r object before after lines; do
    if [ "$before" = - ]; then
      echo "new:     $object ($lines lines of disassembly)"
    elif [ "$after" = - ]; then
      echo "gone:    $object"
    elif [ "$before" != "$after" ]; then
      echo "changed: $object"
    fi
  done | tee "$work/differences"
if grep -q '^changed\|^gone' "$work/differences"; then
  echo "the default build's code differs from $rev"
  exit 1
fi
echo "every object of $rev compiles to the same code"
