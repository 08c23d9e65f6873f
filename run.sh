#!/usr/bin/env bash
# Installs what is missing, builds the program it starts (with the libraries it
# needs, never tests, benchmarks or fuzz targets) and starts QEL-ZOD on a copy
# of the sample project (build/sample-project/, made once).
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/install-deps.sh

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

# Configured exactly as test.sh does, so that switching between the two
# scripts rebuilds nothing.
jobs=$(nproc)
# The build's lines go into build/run-build.log; they reach the terminal only
# when the build fails, so the terminal shows the program's own lines.
mkdir -p build
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build --target QEL-ZOD -j "$jobs"; } > build/run-build.log 2>&1; then
  tail -n 40 build/run-build.log >&2
  echo "The build failed; its whole output is in build/run-build.log." >&2
  exit 1
fi
# The program edits a copy of the sample; the checkout stays clean.
project=build/sample-project
if [ ! -e "$project" ]; then
  cp -R samples/project "$project"
fi
# The sample controller's local transfer copies into ../upload/plc1/Configure/
# from the program's working folder (build/QEL_CFG).
mkdir -p build/upload/plc1/Configure
command=(build/QEL_CFG/QEL-ZOD "$@" -open "$top/$project/configuration.qelcfg-yaml")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are not set). Start it under a virtual one:" >&2
  echo "  xvfb-run -a ${command[*]}" >&2
  exit 1
fi
exec "${command[@]}"
