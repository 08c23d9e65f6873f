#!/usr/bin/env bash
# Installs what is missing, builds the program it starts (with the libraries it
# needs, never tests, benchmarks or fuzz targets) and starts QEL-ZOD on the
# sample project. Until QEL-ZOD exists it builds the console tools and lists them.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/install-deps.sh

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

# Configured exactly as test.sh does, so that switching between the two
# scripts rebuilds nothing.
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ -f QEL_CFG/CMakeLists.txt ]; then
  cmake --build build --target QEL-ZOD -j "$jobs"
  sample=samples/project/configuration.qelcfg-yaml
  if [ -f "$sample" ]; then
    exec build/QEL_CFG/QEL-ZOD -open "$top/$sample" "$@"
  fi
  exec build/QEL_CFG/QEL-ZOD "$@"
fi

cmake --build build --target Tagdump Echoplay scriptfe -j "$jobs"
echo
echo "QEL-ZOD is not part of the tree yet (no QEL_CFG/ folder); what can be run now:"
echo "  build/Tagdump/Tagdump --p FOLDER [--r UID]     list the tags of FOLDER/state.ubjson, or remove one"
echo "  build/Echoplay/Echoplay [--help]               replay the recorded replies of comm/ beside it on TCP port 7001"
echo "  build/ScriptParser/tests/scriptfe --help       script front end: tree, tokens or parse of a file"
