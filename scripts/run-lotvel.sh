#!/usr/bin/env bash
# Installs what is missing, builds Lotvel and starts it; arguments go to the
# program (a map file to open).
#
# With --demo: also makes a plan of Patrokl Bay framed around the shipped
# sample track, with a few coastal objects, plays the track as a receiver on
# COM1 (lotvel-replay, in a configuration folder of the demo's own; an echo
# sounder's depths come along on the same port) and opens the plan. Choose
# COM1 on the survey form and press F5 to watch the track and its soundings
# being drawn.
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
if ((!demo)); then
  cmake --build "$build" --target lotvel
  exec "$build/bin/lotvel" "$@"
fi

cmake --build "$build" --target lotvel lotvel-map lotvel-replay
bin="$build/bin"
samples="$top/data/samples"
dir="$build/demo"
map="$dir/patrokl-bay.map"
rm -rf "$dir"
mkdir -p "$dir/config"

frame=$(sed -n 's/^# frame //p' "$samples/patrokl-bay.objects")
"$bin/lotvel-map" create-plan "$map" "$bin/plan501.rsc" --title "Бухта Патрокл" --scale 5000 \
  --sheet "б.Патрокл" --frame "$frame"
while IFS=$'\t' read -r code local text semantics points; do
  [[ -z "$code" || "$code" == \#* ]] && continue
  args=(add "$map" --code "$code" --local "$local")
  [[ "$text" != "-" ]] && args+=(--text "$text")
  if [[ "$semantics" != "-" ]]; then
    IFS=';' read -r -a pairs <<< "$semantics"
    for pair in "${pairs[@]}"; do args+=(--semantic "$pair"); done
  fi
  read -r -a xy <<< "$points"
  "$bin/lotvel-map" "${args[@]}" "${xy[@]}" > /dev/null
done < "$samples/patrokl-bay.objects"

# The demo's own COM1: the user's port links stay as they are.
export XDG_CONFIG_HOME="$dir/config"
"$bin/lotvel-replay" "$samples/patrokl-bay.nmea" --port COM1 --loop > "$dir/replay.txt" &
replay=$!
trap 'kill "$replay" 2> /dev/null || true; wait "$replay" 2> /dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s "$dir/replay.txt" ]] && break
  sleep 0.1
done
[[ -s "$dir/replay.txt" ]] || { echo "lotvel-replay did not start" >&2; exit 1; }

echo "Demo: $map"
echo "The sample track plays on COM1. In «Лотвел» → «Начало...» choose COM1, then press F5 («Начать»);"
echo "F6 records a fix («Оперативка»), F8 finishes the tack («Закончить»)."
"$bin/lotvel" "$map" "$@"
