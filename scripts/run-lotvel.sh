#!/usr/bin/env bash
# Installs what is missing, builds Lotvel (with the libraries it loads by
# name and its classifier) and starts it; arguments go to the program (a map
# file to open).
#
# With --demo: also builds lotvel-map and lotvel-replay and runs the
# demonstration survey (scripts/demo.sh): a plan of Patrokl Bay, the sample
# track played as a receiver on COM1, Lotvel on the plan. Choose COM1 in the
# survey panel and press F5 to watch the track and its soundings being drawn.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=0
if [[ "${1:-}" == "--demo" ]]; then
  demo=1
  shift
fi
"$top/scripts/install-deps.sh"
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOTVEL_BENCH=OFF
# The program's target brings what it loads by name (the dialog and picture
# libraries) and its classifier.
if ((!demo)); then
  cmake --build "$build" --target lotvel
  exec "$build/bin/lotvel" "$@"
fi
cmake --build "$build" --target lotvel lotvel-map lotvel-replay
exec "$top/scripts/demo.sh" "$build/bin" "$build/demo" "$@"
