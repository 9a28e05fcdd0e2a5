#!/usr/bin/env bash
# Starts the installed application the way a desktop's menu does, from its desktop entry (gio
# launch reads the entry and runs its Exec line from PATH), on an X server of its own, and
# waits for the main window. The home and settings are temporary.
#
#   packaging/check-desktop-launch.sh PREFIX APP_ID
set -euo pipefail

prefix=$(realpath "$1")
entry="$prefix/share/applications/$2.desktop"
[ -f "$entry" ] || { echo "no desktop entry at $entry" >&2; exit 1; }

work=$(mktemp -d)
display_fd="$work/display"
cleanup() {
  # The launched application is not this script's child: it is found by its window.
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_fd" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_fd" ] && break; sleep 0.1; done
[ -s "$display_fd" ] || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export DISPLAY=":$(head -1 "$display_fd")" HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb
export XDG_DATA_DIRS="$prefix/share:/usr/share" PATH="$prefix/bin:$PATH"
unset PULSE_SERVER

gio launch "$entry" >"$work/launch.log" 2>&1 || { cat "$work/launch.log" >&2; exit 1; }
# Under the sanitizers, on a loaded machine, start-up can take a minute: wait while the program
# runs, and stop at once, saying so, when it has gone.
program="$prefix/bin/orvane"
running() {
  local process
  for process in /proc/[0-9]*; do
    [ "$process/exe" -ef "$program" ] 2>/dev/null && return 0
  done
  return 1
}
window=
for i in $(seq 900); do
  window=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  if [ "$i" -gt 25 ] && ! running; then
    echo "orvane is not running 5 s after launching $entry; its output:" >&2
    cat "$work/launch.log" >&2
    exit 1
  fi
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "no Orvane window 3 minutes after launching $entry; orvane is $(running && echo running || echo not running)," \
    "the visible windows are: $(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | tr '\n' ',' || true)" >&2
  cat "$work/launch.log" >&2
  exit 1
fi
pid=$(xdotool getwindowpid "$window")
[ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$prefix/bin/orvane")" ] ||
  { echo "the window belongs to $(readlink -f "/proc/$pid/exe"), not the installed orvane" >&2; exit 1; }
echo "the desktop entry started $prefix/bin/orvane (window $window)"
