#!/usr/bin/env bash
# Installs the build machine's packages and builds the third-party libraries
# (libbzip2, Boost.Iostreams' bzip2 filters, Boost.Serialization, GoogleTest)
# for both Windows targets from Debian's source packages.
#
# The result is cached outside the clone, keyed by the versions below, so a
# second run on the same machine only checks the packages and returns.
#
#   MV_CACHE  cache root (default /var/cache/morvane-deps)
#
# Prints the dependency prefix root on its last line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

BOOST_VERSION=1.81.0
BOOST_ORIG=boost1.81_1.81.0.orig.tar.xz
BOOST_SHA256=449afecf5ef98edc0a46826cde6af98d1fb95c2e92962fa8c9e3eb1e8a2928ec
BZIP2_VERSION=1.0.8
BZIP2_ORIG=bzip2_1.0.8.orig.tar.gz
BZIP2_SHA256=ab5a03176ee106d3f0fa90e381da478ddae405918153cca248e682cd0c4a2269
GTEST_SRC=/usr/src/googletest

# The cache key changes whenever the recipe or a version changes.
recipe_hash=$( (cat "$0" "$top/tools/deps/CMakeLists.txt" "$top"/cmake/toolchain-*.cmake; echo "$BOOST_VERSION $BZIP2_VERSION") | sha256sum | cut -c1-16)
cache_root=${MV_CACHE:-/var/cache/morvane-deps}
key="boost-$BOOST_VERSION-bzip2-$BZIP2_VERSION-$recipe_hash"
dest="$cache_root/$key"

log() { printf 'bootstrap: %s\n' "$*" >&2; }

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine wine64 xvfb xauth imagemagick cmake ninja-build googletest xz-utils ca-certificates python3
  clang-format fonts-wine
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Downloads the source packages through a private apt configuration that adds
# Debian's source archive without touching the machine's own.
fetch_sources() {
  local dl=$1 aptdir=$cache_root/apt-src
  mkdir -p "$aptdir/sources" "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$dl"
  local srcfile
  srcfile=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs -r grep -l 'debian' | head -n1 || true)
  if [ -n "$srcfile" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$srcfile" > "$aptdir/sources/debian-src.sources"
  else
    grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' > "$aptdir/sources/debian-src.list"
  fi
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$aptdir/sources"
              -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache"
              -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$dl" && apt-get "${opts[@]}" source --download-only -qq boost1.81 bzip2 >/dev/null)
}

check_sha() {
  local file=$1 want=$2 got
  got=$(sha256sum "$file" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    log "checksum mismatch for $(basename "$file"): $got"
    return 1
  fi
}

build_target() {
  local name=$1 toolchain=$2 src=$3 prefix=$4 jobs
  jobs=$(nproc)
  log "building dependencies for $name"
  cmake -S "$top/tools/deps" -B "$src/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBOOST_ROOT_DIR="$src/boost" -DBZIP2_SRC_DIR="$src/bzip2-$BZIP2_VERSION" \
    -DGTEST_SRC_DIR="$GTEST_SRC" >/dev/null
  cmake --build "$src/build-$name" -j "$jobs" >/dev/null
  cmake --install "$src/build-$name" >/dev/null
}

main() {
  install_packages
  if [ -f "$dest/.complete" ]; then
    log "dependencies cached in $dest"
    echo "$dest"
    return 0
  fi
  work=""
  mkdir -p "$cache_root"
  work=$(mktemp -d "$cache_root/work.XXXXXX")
  trap '[ -n "$work" ] && rm -rf "$work"' EXIT
  local dl=$cache_root/dl
  if ! { [ -f "$dl/$BZIP2_ORIG" ] && [ -f "$dl/$BOOST_ORIG" ] &&
         check_sha "$dl/$BZIP2_ORIG" "$BZIP2_SHA256" 2>/dev/null &&
         check_sha "$dl/$BOOST_ORIG" "$BOOST_SHA256" 2>/dev/null; }; then
    fetch_sources "$dl"
  fi
  check_sha "$cache_root/dl/$BZIP2_ORIG" "$BZIP2_SHA256"
  check_sha "$cache_root/dl/$BOOST_ORIG" "$BOOST_SHA256"

  log "unpacking sources"
  mkdir -p "$work/src/boost"
  tar -xzf "$cache_root/dl/$BZIP2_ORIG" -C "$work/src"
  # Debian's Boost tarball keeps each library's headers under libs/*/include;
  # merge them into one include folder and take the two compiled libraries.
  tar -xJf "$cache_root/dl/$BOOST_ORIG" -C "$work/src/boost" \
    --wildcards --no-wildcards-match-slash \
    --transform='s|^boost/libs/numeric/[^/]*/include/|include/|' \
    --transform='s|^boost/libs/[^/]*/include/|include/|' \
    --transform='s|^boost/libs/\(iostreams\|serialization\)/src/|src/\1/|' \
    'boost/libs/*/include' 'boost/libs/numeric/*/include' \
    'boost/libs/iostreams/src' 'boost/libs/serialization/src'

  local stage="$work/stage"
  build_target win64 "$top/cmake/toolchain-win64.cmake" "$work/src" "$stage/win64"
  build_target win32 "$top/cmake/toolchain-win32.cmake" "$work/src" "$stage/win32"
  mkdir -p "$stage/include"
  cp -a "$work/src/boost/include/boost" "$stage/include/"
  touch "$stage/.complete"
  rm -rf "$dest"
  mv "$stage" "$dest"
  log "dependencies built into $dest"
  echo "$dest"
}

main "$@"
