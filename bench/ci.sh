#!/usr/bin/env bash
# What CI prints of the benchmarks, in a few seconds: repeated loads in one
# process beside yyjson (bench/loads.sh --quick) and short runs of the
# program beside yyjson alone and jaq (bench/startup.sh, few rounds). The
# figures are for reading; a missed target never fails CI, and neither
# does a missing peer or document.
#
# usage: bench/ci.sh [BUILD_DIR]   (default build)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [[ ! -x "$build/bench/jsonengine_loadloop" ]]; then
  echo "bench/ci.sh: the benchmarks were not built in $build (Google Benchmark missing?); nothing timed"
  exit 0
fi
echo "== benchmarks: repeated loads and short runs (informative) =="
bash "$root/bench/loads.sh" "$build" --quick || echo "bench/ci.sh: repeated loads were not timed"
echo
JE_STARTUP_ROUNDS=${JE_STARTUP_ROUNDS:-15} JE_STARTUP_PEERS=${JE_STARTUP_PEERS:-jaq} bash "$root/bench/startup.sh" "$build" ||
  echo "bench/ci.sh: short runs were not timed"
exit 0
