#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs jsonengine on the
# bundled example document. JE_DEMO_PROGRAM names a program already built
# to run instead (nothing is installed or built then).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${JE_DEMO_PROGRAM:-} ]]; then
  je=$JE_DEMO_PROGRAM
else
  bash scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target jsonengine
  je=build/jsonengine
fi
doc=examples/store.json
# Each command is shown as it can be pasted into a shell: a word of only
# safe characters as it is, any other in single quotes.
quote() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=,+@%-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}
run() {
  printf '$ jsonengine'
  for arg in "$@"; do printf ' %s' "$(quote "$arg")"; done
  printf '\n'
  "$je" "$@"
  echo
}
run type "$doc"
run get '$.store.book[1].title' "$doc"
run query '$.store.book[?.price > 10].title' "$doc"
run query --paths '$.store.book[].price' "$doc"
run stats "$doc"
run format sorted "$doc"
run to-csv '$.store.book' "$doc"
