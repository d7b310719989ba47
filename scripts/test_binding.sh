#!/usr/bin/env bash
# Builds and runs one host binding's tests against a built library:
#   scripts/test_binding.sh csharp|node|pascal|installed LIBRARY_FILE WORK_DIR
# C# is compiled with Mono's mcs and run with mono, Pascal with Free Pascal's
# fpc, Node.js runs node --test over the koffi package that npm ci put in
# bindings/node/node_modules. Compiled files go to WORK_DIR. When the
# toolchain (or the Node package) is missing the script says what to
# install and exits 77, which CTest counts as skipped. "installed" checks
# that an install of the build (LIBRARY_FILE's directory) holds the three
# bindings' sources.
set -euo pipefail
lang=$1 lib=$2 work=$3
root="$(cd "$(dirname "$0")/.." && pwd)"
libdir="$(cd "$(dirname "$lib")" && pwd)"
skip() {
  echo "skipped: $* (sudo bash scripts/setup.sh installs it)"
  exit 77
}
mkdir -p "$work"
# The library's directory for the system's loader (mono, fpc's programs),
# the file itself for the Node package.
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QUENDRAL_JSONENGINE_LIBRARY="$lib"

case "$lang" in
  csharp)
    command -v mcs >/dev/null && command -v mono >/dev/null || skip "Mono (mcs and mono, package mono-devel) is not installed"
    mcs -nologo -warnaserror -unsafe -langversion:7 -out:"$work/JsonEngineTests.exe" \
      "$root/bindings/csharp/JsonEngine.cs" "$root/bindings/csharp/tests/JsonEngineTests.cs"
    exec mono "$work/JsonEngineTests.exe"
    ;;
  pascal)
    command -v fpc >/dev/null || skip "Free Pascal (fpc, package fp-compiler) is not installed"
    # The library is linked by name (-lquendral-jsonengine) from its directory.
    fpc -v0 -Sew -Fu"$root/bindings/pascal" -FE"$work" -FU"$work" -Fl"$libdir" \
      "$root/bindings/pascal/tests/test_jsonengine.pas" >"$work/fpc.log" || { cat "$work/fpc.log"; exit 1; }
    exec "$work/test_jsonengine"
    ;;
  node)
    command -v node >/dev/null || skip "Node.js (package nodejs) is not installed"
    [[ -f "$root/bindings/node/node_modules/koffi/package.json" ]] ||
      skip "the Node package's dependencies are not installed (npm ci in bindings/node)"
    cd "$root/bindings/node"
    exec node --test test/binding.test.js
    ;;
  installed)
    # The bindings' sources in an install of the build (what cpack packs),
    # without the local npm install.
    build="$(dirname "$lib")"
    rm -rf "$work/prefix"
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    dir="$work/prefix/share/quendral-jsonengine/bindings"
    status=0
    for f in csharp/JsonEngine.cs csharp/JsonEngine.csproj node/index.js node/index.d.ts node/package.json \
             node/package-lock.json pascal/QuendralJsonEngine.pas; do
      [[ -f "$dir/$f" ]] || { echo "not installed: $dir/$f"; status=1; }
    done
    [[ ! -e "$dir/node/node_modules" ]] || { echo "installed but local: $dir/node/node_modules"; status=1; }
    [[ $status -ne 0 ]] || echo "the three bindings are installed in $dir"
    exit $status
    ;;
  *)
    echo "test_binding: unknown binding: $lang" >&2
    exit 2
    ;;
esac
