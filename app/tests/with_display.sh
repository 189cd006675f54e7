#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a session bus of its
# own (for the accessibility interface). The display number is drawn from a
# range other programs seldom use (:0 and :99 are the usual ones), and
# Xvfb says when it is ready; a number in use is passed over. The server
# does not reset when its last client leaves (the accessibility bus's
# launcher connects and leaves before the program starts).
# Usage: with_display.sh COMMAND [ARGS...]
set -uo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
xvfb=
trap '[[ -n "$xvfb" ]] && kill "$xvfb" 2> /dev/null; wait 2> /dev/null; rm -f "$fifo"' EXIT
display=
for _ in 1 2 3 4 5 6 7 8; do
  number=$((300 + RANDOM % 600))
  Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$fifo" 2> /dev/null &
  xvfb=$!
  if read -r -t 30 display < "$fifo" && kill -0 "$xvfb" 2> /dev/null; then
    break
  fi
  display=
  wait "$xvfb" 2> /dev/null
  xvfb=
done
if [[ -z "$display" ]]; then
  echo "with_display.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY
dbus-run-session -- "$@"
