#!/usr/bin/env bash
# Installs what is missing, builds, and starts QEL-ZOD on the sample project.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/install-deps.sh

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

program=build/QEL_CFG/QEL-ZOD
sample=samples/project/configuration.qelcfg-yaml
if [ -x "$program" ] && [ -f "$sample" ]; then
  exec "$program" -open "$top/$sample" "$@"
fi

echo "QEL-ZOD is not built yet. Deliverables built so far:"
found=0
for d in QEL-ZOD WKS-ZOD Crateman Wavepull Tagdump Echoplay \
         libVelmarConnectionLibrarySCADA.so libVelmarConnector.so; do
  f=$(find build -name "$d" -type f 2>/dev/null | head -n 1)
  if [ -n "$f" ]; then echo "  $f"; found=1; fi
done
[ "$found" = 1 ] || echo "  (none yet)"
echo "Libraries:"
find build -name 'lib*.a' -o -name 'lib*.so' 2>/dev/null | grep -v CMakeFiles | sort | sed 's/^/  /'
