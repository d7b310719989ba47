#!/usr/bin/env bash
# Repeated loads in one long-lived process, where a host that loads
# document after document lives: each load beside yyjson's own read on
# twitter, citm_catalog and canada, and the memory kept over many loads of
# documents of changing sizes (bench/load_loop.cpp). bench/startup.sh times
# the other end, short runs of the program; a change to how the engine
# takes its memory shows in both.
#
# usage: bench/loads.sh [BUILD_DIR] [--quick]   (default build-bench, built by bench/run.sh)
#   --quick   fewer rounds and no memory run (what CI prints, bench/ci.sh)
#   JE_LOADS_ROUNDS  rounds per pair (default 51; 21 with --quick)
#   JE_LOADS_COUNT   loads of the memory run (default 1000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${JE_BENCH_BUILD:-$root/build-bench}
quick=0
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    *) build=$a ;;
  esac
done
tool="$build/bench/jsonengine_loadloop"
if [[ ! -x "$tool" ]]; then
  echo "loads.sh: $tool is missing; run bench/run.sh first" >&2
  exit 1
fi
docs=()
for d in twitter citm_catalog canada; do
  f="$root/../shared/data/bench-docs/$d.json"
  [[ -f "$f" ]] && docs+=("$f")
done
rounds=${JE_LOADS_ROUNDS:-$([[ $quick -eq 1 ]] && echo 21 || echo 51)}
if [[ ${#docs[@]} -gt 0 ]]; then
  "$tool" time "$rounds" "${docs[@]}"
else
  echo "loads.sh: the benchmark documents are absent; repeated loads are not timed"
fi
if [[ $quick -eq 0 ]]; then
  echo
  "$tool" memory "${JE_LOADS_COUNT:-1000}" 50 1
fi
