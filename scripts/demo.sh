#!/usr/bin/env bash
# The demonstration survey with a built Lotvel: makes a plan of Patrokl Bay
# framed around the shipped sample track, with a few coastal objects, plays
# the track as a receiver on COM1 (lotvel-replay, in a configuration folder
# of the demo's own, looped; an echo sounder's depths come along on the
# same port) and starts Lotvel on the plan; the replay ends
# with Lotvel. Choose COM1 in the survey panel and press F5 to watch the
# track and its soundings being drawn.
#
#   scripts/demo.sh BIN_DIR DEMO_DIR [lotvel arguments]
#
# BIN_DIR holds lotvel, lotvel-map, lotvel-replay and plan501.rsc; DEMO_DIR
# is made anew (run-lotvel.sh --demo passes build-release/demo).
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 BIN_DIR DEMO_DIR [lotvel arguments]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
dir=$2
shift 2
samples="$top/data/samples"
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

# The demo's own COM1 (and settings): the user's stay as they are.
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
echo "The sample track plays on COM1. In the survey panel («Съёмка») choose COM1, then press F5 («Начать»);"
echo "F6 records a fix («Оперативка»), F8 finishes the tack («Закончить»)."
"$bin/lotvel" "$map" "$@"
