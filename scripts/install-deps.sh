#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools use.
# Idempotent: runs apt-get only for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake make pkg-config ccache clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit-5.1-dev lua-lpeg-dev lua-bitop-dev lua-socket-dev lua-cjson-dev
  nlohmann-json3-dev libcli11-dev
  libsqlite3-dev zlib1g-dev libzip-dev libssl-dev libcurl4-openssl-dev
  libcpp-httplib-dev libunwind-dev libdw-dev
  libprotobuf-dev libprotoc-dev protobuf-compiler
  libcpp-httplib-dev
  libsndfile1-dev libopenal-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libbox2d-dev librecast-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev libstb-dev
  libfreetype-dev libharfbuzz-dev libicu-dev libfontconfig-dev fonts-wqy-microhei
  ca-certificates openssl curl unzip zip python3 iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
