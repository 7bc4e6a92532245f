#!/usr/bin/env bash
# The shared library needs nothing from the C++ runtime: nothing can be
# thrown (no bounds-checked accessor that throws), and the library loads
# into C programs without libstdc++.
set -euo pipefail
lib=$1
bad=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | grep -E '@(GLIBCXX|CXXABI)_|__cxa_|_Unwind_' | grep -v '^__cxa_finalize@GLIBC' || true)
if [ -n "$bad" ]; then echo "needs the C++ runtime for:"; echo "$bad"; exit 1; fi
echo "no C++ runtime symbols needed"
