#!/usr/bin/env bash
# Measures the player's per-tick cost in instructions with callgrind, with and without OplWrite and
# its 30 port accesses per register write:
#   tools/measure/measure_player.sh BUILD_DIR
# Also gives the bytes the player adds to ZAV.COM when the DOS build's objects are there.
set -euo pipefail
build=${1:-build}
bench=$build/zav-tune-bench
out=$(mktemp -d)
"$bench"
for tick in MeasureHeaviestTick MeasureCountingTickWithSlides MeasureCountingTick; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$tick" --toggle-collect="*::$tick()" "$bench" >/dev/null 2>&1
  report=$(callgrind_annotate --auto=no "$out/$tick" 2>/dev/null)
  total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1 + 0}' <<<"$report")
  ports=$(awk '/:(OplWrite|WriteChip|PortRead|PortWrite|[^ ]*CountWrite)[(]/ {gsub(",", "", $1); sum += $1} END {print sum + 0}' <<<"$report")
  echo "$tick: $total instructions, $ports of them in OplWrite and its port accesses, $((total - ports)) without"
done
rm -rf "$out"
objects=$(ls "$build"/dos/obj/player/*.o 2>/dev/null || true)
if [ -n "$objects" ]; then
  size -t $objects | tail -1 | awk '{print "player in ZAV.COM: " $1 " bytes of code and constants, " $2 " of initialised data, " $3 " of zeroed data"}'
fi
