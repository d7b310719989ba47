#!/usr/bin/env bash
# Peak memory and time of a query that passes many values with long paths
# between its steps and keeps few of them: $[][] over one member whose key
# is 4000 bytes long and whose value is an array of 250000 zeros (a 504 KB
# document). Measured in the jsonengine program and in a host, a Python
# process that loads the library through ctypes and calls json_parse_file
# and json_query (the host's figure includes Python's own few MiB, shown
# on a line of its own).
#
# usage: bench/query_memory.sh [BUILD_DIR...]   (default: build)
#   Each BUILD_DIR holds jsonengine and libquendral-jsonengine.so. Give an
#   earlier build first to see the figures before and after a change side
#   by side. Needs GNU time (/usr/bin/time) and python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dirs=("$@")
[[ ${#dirs[@]} -gt 0 ]] || dirs=("$root/build")
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "query_memory.sh: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
doc="$tmp/long-key.json"
python3 - "$doc" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('{"' + "k" * 4000 + '":[' + ",".join(["0"] * 250000) + "]}")
PY

cat > "$tmp/host.py" <<'PY'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.json_parse_file.argtypes = [ctypes.c_char_p]
lib.json_query.argtypes = [ctypes.c_char_p]
if lib.json_parse_file(sys.argv[2].encode()) != 0:
    sys.exit("host: the document did not load")
if len(sys.argv) > 3 and lib.json_query(sys.argv[3].encode()) != 0:
    sys.exit("host: the query failed")
PY

# measure LABEL COMMAND...: the command's peak resident set and wall time.
# The program's status 3 (the result table was full) counts as success.
measure() {
  local label=$1
  shift
  local rc=0
  /usr/bin/time -f '%M %e' -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || rc=$?
  if [[ $rc -ne 0 && $rc -ne 3 ]]; then
    echo "query_memory.sh: $label failed ($rc):" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  tail -n 1 "$tmp/time" | awk -v l="$label" '{ printf "  %-34s peak %8.1f MiB  %6.2f s\n", l, $1 / 1024, $2 }'
}

echo "== \$[][] over a 4000-byte key holding 250000 zeros ($(wc -c < "$doc") bytes): peak resident set, wall time =="
for dir in "${dirs[@]}"; do
  echo "$dir"
  measure "jsonengine query '\$[][]'" "$dir/jsonengine" query '$[][]' "$doc"
  measure "host: load only" python3 "$tmp/host.py" "$dir/libquendral-jsonengine.so" "$doc"
  measure "host: load and json_query" python3 "$tmp/host.py" "$dir/libquendral-jsonengine.so" "$doc" '$[][]'
done
