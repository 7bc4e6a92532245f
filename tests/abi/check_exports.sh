#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with a list of names.
set -euo pipefail
lib=$1
list=$2
want=$(grep -v -E '^[[:space:]]*(#|$)' "$list" | sort -u)
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$want") <(echo "$have"))
extra=$(comm -13 <(echo "$want") <(echo "$have"))
status=0
if [ -n "$missing" ]; then echo "not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not in the list:"; echo "$extra"; status=1; fi
[ $status = 0 ] && echo "exports match the list ($(echo "$want" | wc -l) names)"
exit $status
