#!/usr/bin/env bash
# Installs what is missing, builds Lotvel and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOTVEL_BENCH=OFF
cmake --build "$top/build-release" --target lotvel
exec "$top/build-release/bin/lotvel" "$@"
