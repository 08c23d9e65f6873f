#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only the missing ones.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qtbase5-dev-tools libqt5charts5-dev qttools5-dev qttools5-dev-tools
  libqscintilla2-qt5-dev
  libomniorb4-dev omniidl omniorb-nameserver omniorb
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  python3-grpcio python3-protobuf
  llvm-14-dev llvm-14-tools clang-14 libclang-rt-14-dev
  fp-compiler lua5.4 luajit
  qemu-user gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libc6-dev-arm64-cross
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf libc6-dev-armhf-cross
  gcc-arm-linux-gnueabi libc6-dev-armel-cross
  gcc-i686-linux-gnu libc6-dev-i386-cross
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-regex-dev libboost-program-options-dev libboost-date-time-dev libboost-chrono-dev
  libkf5archive-dev liblzma-dev zlib1g-dev libsodium-dev
  libcppdb-dev libcppdb-mysql0 libcppdb-odbc0 unixodbc unixodbc-dev odbc-mariadb
  mariadb-server mariadb-client
  libssh-dev libssl-dev openssh-server openssh-client openssh-sftp-server openssl vsftpd curl inetutils-telnetd inetutils-inetd
  python3 python3-yaml python3-ubjson python3-html5lib python3-pymodbus python3-serial-asyncio python3-pyftpdlib python3-lxml python3-pygments libxml2-utils
  libmodbus-dev libyaml-cpp-dev libfyaml-dev
  xvfb xclip x11-apps imagemagick 7zip zip unzip xz-utils
  desktop-file-utils shared-mime-info fonts-dejavu-core
  iproute2 util-linux tzdata
  mingw-w64-tools gcc-mingw-w64-i686
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
