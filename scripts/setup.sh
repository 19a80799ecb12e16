#!/usr/bin/env bash
# Installs, from Debian's packages, everything the project needs to build both
# targets and run every test. Quick when everything is already there.
set -euo pipefail

packages=(
  # native toolchain and tools
  g++ make cmake ninja-build pkg-config git clang libclang-rt-14-dev python3 curl
  # the pack tests hold the pack reader to Info-ZIP's zip and unzip (and Python's zipfile)
  zip unzip
  # Windows cross toolchain and the system to run its output
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64 xvfb xauth xdotool imagemagick
  # libraries
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libxxhash-dev xxhash nlohmann-json3-dev zlib1g-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libpng-dev
  # token protection natively (Windows uses DPAPI)
  libsodium-dev
  # the dev update server: cpp-httplib, built by Debian with TLS and brotli
  libcpp-httplib-dev libssl-dev libbrotli-dev
  # the fuzz targets, built and run on their seeds by the test command: libFuzzer
  # with a clang that can compile libstdc++'s std::expected
  clang-16 libclang-rt-16-dev
  # a real web server for the release channel test (and the benchmarks' downloads)
  nginx-light
  # a real proxy for the tests of the user's proxy
  tinyproxy
  # signing and checking a release with the command line, as an operator does
  openssl
  # copying releases to the servers as the operator's guide says (the nginx site test)
  rsync
)
# Benchmarks only (scripts/bench.sh): the download peers, which fetch from nginx.
if [ "${1:-}" = bench ]; then packages+=(aria2 zsync); fi
# The built-in music only (scripts/make-music.sh): synthesis and MP3 encoding.
if [ "${1:-}" = music ]; then packages+=(sox lame bc); fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
