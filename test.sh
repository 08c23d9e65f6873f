#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/install-deps.sh

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cd build
set +e
# Many tests mostly wait (on peers, timeouts, child processes): twice as many
# at once as there are cores keeps the cores busy.
ctest --output-on-failure -j "$((jobs * 2))" --timeout 600
status=$?
set -e
exit $status
