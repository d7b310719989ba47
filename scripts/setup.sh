#!/usr/bin/env bash
# Installs what building and testing quendral-jsonengine needs on Debian 12.
#
# The toolchain and test libraries come from the machine's own release with
# apt-get. yyjson 0.12 is not in Debian 12; Debian's testing distribution
# carries it as libyyjson0 and libyyjson-dev, which depend only on libc6, so
# exactly those packages are fetched from the archive the machine already
# uses, through a private apt configuration (its own sources list, lists and
# cache), and installed with dpkg. The locale tests need a locale whose
# decimal separator is a comma: de_DE.UTF-8 is enabled in /etc/locale.gen
# and generated when the machine lacks it. The benchmark peers jaq (with its
# allocator, libmimalloc3) and gojq come from testing the same way. The
# machine's apt setup is left untouched. With everything present the script
# changes nothing.
#
# Usage: scripts/setup.sh [--fuzz] [--windows] [--bench-peers]
#   --fuzz         also install clang and its sanitizer runtime (fuzz targets)
#   --windows      also install mingw-w64 (posix threads), wine and
#                  GoogleTest's sources (the Windows cross build and its tests)
#   --bench-peers  also install the end-to-end comparison peers and timer:
#                  jq, miller and hyperfine from the release, jaq and gojq
#                  from testing
set -euo pipefail

TESTING_SUITE="${TESTING_SUITE:-${YYJSON_SUITE:-forky}}"
# Packages from testing, each as NAME=VERSION_PREFIX (an empty prefix takes
# whatever testing offers).
TESTING_PACKAGES=(libyyjson0=0.12. libyyjson-dev=0.12.)
BASE_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev python3 python3-venv locales)
# The comma-decimal locale of the locale tests.
TEST_LOCALE=de_DE.UTF-8
EXTRA_PACKAGES=()
for arg in "$@"; do
  case "$arg" in
    --fuzz) EXTRA_PACKAGES+=(clang libclang-rt-14-dev) ;;
    --windows) EXTRA_PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 googletest) ;;
    --bench-peers)
      EXTRA_PACKAGES+=(jq miller hyperfine)
      TESTING_PACKAGES+=(libmimalloc3= jaq=3.1 gojq=)
      ;;
    *) echo "setup: unknown option: $arg" >&2; exit 2 ;;
  esac
done

say() { echo "setup: $*"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

# Installed with a version that starts with the prefix.
installed_series() {
  installed "$1" && [[ "$(dpkg-query -W -f='${Version}' "$1")" == "$2"* ]]
}

# ---- host bindings: Mono (C#), Free Pascal, Node.js with npm -----------------
# Their compilers and runtimes for the C#, Pascal and Node.js binding tests.
# Node.js and npm come from Debian only when no node or npm is on PATH (one
# from elsewhere, such as NodeSource's, is kept). Without root they stay
# missing with a note: the binding tests are then skipped, nothing fails.
BINDING_PACKAGES=(mono-devel fp-compiler)
command -v node >/dev/null 2>&1 || BINDING_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || BINDING_PACKAGES+=(npm)
binding_missing=()
for p in "${BINDING_PACKAGES[@]}"; do
  installed "$p" || binding_missing+=("$p")
done
if [[ ${#binding_missing[@]} -gt 0 && $(id -u) -ne 0 ]]; then
  say "without root ${binding_missing[*]} stay missing and their binding tests are skipped;" \
    "to add them: sudo apt-get install -y ${binding_missing[*]}"
  binding_missing=()
fi
# The Node binding's one dependency, koffi, at the version its
# package-lock.json pins, from the npm registry into bindings/node/node_modules
# (install scripts off: the package carries its prebuilt binaries). Nothing
# happens when that version is there.
node_binding_packages() {
  local dir want have
  dir="$(cd "$(dirname "$0")/.." && pwd)/bindings/node"
  want=$(sed -n 's/.*"koffi": *"\([^"]*\)".*/\1/p' "$dir/package.json" | head -n1)
  have=
  if [[ -f "$dir/node_modules/koffi/package.json" ]]; then
    have=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$dir/node_modules/koffi/package.json" | head -n1)
  fi
  [[ -n "$want" && "$want" == "$have" ]] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    say "npm is missing, so the Node binding's package koffi is not installed"
    return 0
  fi
  say "installing koffi $want for the Node binding (npm ci in bindings/node)"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --no-update-notifier >/dev/null)
}
# ---- end of host bindings ---------------------------------------------------

missing=()
for p in "${BASE_PACKAGES[@]}" "${EXTRA_PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
missing+=("${binding_missing[@]}")
testing_missing=()
for wanted in "${TESTING_PACKAGES[@]}"; do
  installed_series "${wanted%%=*}" "${wanted#*=}" || testing_missing+=("$wanted")
done

# Whether the test locale is generated (locale -a spells it de_DE.utf8).
has_test_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }

if [[ ${#missing[@]} -eq 0 && ${#testing_missing[@]} -eq 0 ]] && has_test_locale; then
  node_binding_packages
  say "everything needed is installed; nothing to do"
  exit 0
fi

# The Debian archive the machine already uses: the first URI of a source
# that serves the release's main suite (not its security suite).
archive_uri() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    uri=$(awk '
      /^[ \t]*$/ { if (u != "" && s !~ /-security/ && s != "") { print u; exit } u=""; s=""; next }
      /^URIs:/ { u=$2 }
      /^Suites:/ { $1=""; s=$0 }
      END { if (u != "" && s !~ /-security/ && s != "") print u }' "$f" | head -n1)
    if [[ -n "$uri" ]]; then echo "$uri"; return; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    uri=$(awk '$1 == "deb" {
        i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i+1) !~ /-security/ && $(i+2) ~ /main/) { print $i; exit } }' "$f")
    if [[ -n "$uri" ]]; then echo "$uri"; return; fi
  done
}

if [[ $(id -u) -ne 0 ]]; then
  say "root is needed to install packages. Run this script as root, for example:"
  echo "  sudo bash $0 $*"
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "or install the missing packages yourself:"
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
  fi
  if [[ ${#testing_missing[@]} -gt 0 ]]; then
    echo "${testing_missing[*]%%=*} come from Debian's ${TESTING_SUITE} distribution; the script fetches"
    echo "just those packages with a private apt configuration and installs them with dpkg -i."
  fi
  if ! has_test_locale; then
    echo "the locale tests need $TEST_LOCALE: enable it in /etc/locale.gen and run locale-gen"
  fi
  exit 1
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [[ ${#testing_missing[@]} -gt 0 ]]; then
  uri=$(archive_uri)
  if [[ -z "$uri" ]]; then
    echo "setup: no Debian archive found in the machine's apt sources" >&2
    exit 1
  fi
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [[ -f "$keyring" ]] || { echo "setup: $keyring is missing (package debian-archive-keyring)" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
  echo "deb [signed-by=$keyring] $uri $TESTING_SUITE main" > "$work/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
            -o "Dir::Cache::archives=$work/cache/archives" -o "APT::Sandbox::User=root")
  names=("${testing_missing[@]%%=*}")
  say "fetching ${names[*]} from $TESTING_SUITE"
  apt-get "${apt_opts[@]}" update -qq
  for wanted in "${testing_missing[@]}"; do
    p=${wanted%%=*} series=${wanted#*=}
    v=$(apt-cache "${apt_opts[@]}" policy "$p" | awk '/Candidate:/ { print $2 }')
    if [[ -z "$v" || "$v" == "(none)" || "$v" != "$series"* ]]; then
      echo "setup: $TESTING_SUITE offers $p version '${v:-none}', not ${series:-any}${series:+x}" >&2
      exit 1
    fi
    (cd "$work/debs" && apt-get "${apt_opts[@]}" download -qq "$p=$v")
  done
  dpkg -i "$work"/debs/*.deb >/dev/null
  say "installed $(dpkg-query -W -f='${Package} ${Version}\n' "${names[@]}" | paste -sd ' ')"
fi
if ! has_test_locale; then
  say "generating the $TEST_LOCALE locale"
  # Enable the commented line Debian ships, or add the line if there is none.
  sed -i -E "s/^#[[:space:]]*(${TEST_LOCALE//./\\.} UTF-8)[[:space:]]*$/\1/" /etc/locale.gen
  grep -qx "$TEST_LOCALE UTF-8" /etc/locale.gen || echo "$TEST_LOCALE UTF-8" >> /etc/locale.gen
  locale-gen >/dev/null
fi
node_binding_packages
say "done"
