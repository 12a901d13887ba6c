#!/bin/sh
# Runs a command against a private X server: starts Xvfb on a free display,
# exports DISPLAY, runs the command and stops the server again.
# Usage: with-xvfb.sh COMMAND [ARGS...]
set -u

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/display"

# -displayfd picks a free display and writes its number once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" \
  >"$dir/xvfb.log" 2>&1 &
server=$!

display=""
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  kill "$server" 2>/dev/null
  exit 1
fi

unset WAYLAND_DISPLAY
DISPLAY=":$display" "$@"
status=$?

# Xvfb's SIGTERM handler only sets a flag, which the server reads just before
# it polls: a signal that lands between the two is lost, and the server sleeps
# on until its next timer, the screen saver's ten minutes away. So the signal
# is repeated each second until the server has gone, and the tenth time the
# server is killed.
kill "$server" 2>/dev/null
(
  tries=1
  while sleep 1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 10 ]; then
      kill -KILL "$server"
      exit
    fi
    kill "$server" || exit
  done
) >/dev/null 2>&1 &
repeater=$!
wait "$server" 2>/dev/null
kill "$repeater" 2>/dev/null
exit $status
