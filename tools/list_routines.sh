#!/usr/bin/env bash
# Prints the routines whose names exist only after macro expansion: the frame converter's drivers
# (conv_<source>_<destination>_<member>_<level>), the motion-compensation routines
# (mc_<op>_<width>_<half-pel>_<set>) and the quick converters (quick_<format>_<member>_<build>),
# read from the symbols of the built library, one name a line, sorted, then a count per family.
#
#   tools/list_routines.sh [LIBRARY] [PREFIX]
#
#   LIBRARY  the built shared library (default build/linux/libzelnar.so)
#   PREFIX   print only the names that start with it (for example conv_yv16_ or mc_avg_16)
#
# Where each pattern is written out: README.md, section "Reading the code".
set -euo pipefail
cd "$(dirname "$0")/.."

library=${1:-build/linux/libzelnar.so}
prefix=${2:-}
if [ ! -f "$library" ]; then
  echo "list_routines: $library not found (build the library first: see README.md, Building)" >&2
  exit 1
fi
command -v nm >/dev/null || { echo "list_routines: nm not found (Debian package binutils)" >&2; exit 1; }

# Demangled names of the defined functions, without namespace, anonymous namespace or arguments.
names=$(nm -C --defined-only "$library" |
  sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //; s/\(.*//; s/^zelnar:://; s/^\(anonymous namespace\):://' |
  grep -E '^(conv_yv1[26]|mc_(put|avg)|quick_[a-z0-9]+)_[a-z0-9_]+$' |
  grep -Ev '^quick_(convert|dispatch|path|planar)_' | sort -u)

if [ -n "$prefix" ]; then
  names=$(printf '%s\n' "$names" | grep -E "^${prefix}" || true)
fi
[ -n "$names" ] || { echo "list_routines: no generated routine in $library${prefix:+ starting with $prefix}" >&2; exit 1; }

printf '%s\n' "$names"
echo
printf '%s\n' "$names" | awk '
  /^conv_/  { split($0, p, "_"); family = "conv_" p[2] " (frame converter drivers from " p[2] ")" }
  /^mc_/    { family = "mc_ (motion compensation)" }
  /^quick_/ { split($0, p, "_"); family = "quick_" p[2] " (quick converters into " p[2] ")" }
  { count[family]++ }
  END { for (f in count) printf "%5d  %s\n", count[f], f }' | sort -k2
printf '%5d  in all\n' "$(printf '%s\n' "$names" | wc -l)"
