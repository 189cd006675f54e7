#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a session bus of its
# own (for the accessibility interface). Xvfb picks a free display number
# itself, so runs side by side never meet on one display.
# Usage: with_display.sh COMMAND [ARGS...]
set -uo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$fifo" 2> /dev/null &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 30 display < "$fifo"; then
  echo "with_display.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY
dbus-run-session -- "$@"
