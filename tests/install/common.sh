# Shared by the scripts that build tolk's consumers out of tree (install,
# subproject, packages).  Sourced after setting NAME, with the script's
# arguments SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]; sets src, work
# (emptied), cc, cxx and log, and gives fail, run and run_consumer.
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
cc=${3:-cc}
cxx=${4:-c++}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/log.txt
fail() { echo "$NAME test: $*" >&2; exit 1; }
run() { "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "failed: $*"; }; }

# run_consumer EXE DIR: runs the consumer in a sandbox of its own: the catalog
# it writes lies under T:/usr/share/locale there, and no file outside it is
# read.
run_consumer() {
  local exe=$1 dir=$2
  mkdir -p "$dir"
  (cd "$dir" && env -i PATH="$PATH" UNIXROOT=T: LANG=de "$exe") >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "consumer $exe failed"; }
}
