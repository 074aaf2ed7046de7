#!/usr/bin/env bash
# Runs CMD inside a virtual X session: Xvfb at 1920x1080x24 through xvfb-run, with the openbox
# window manager started first and stopped by its pid afterwards; Mesa draws (llvmpipe). Logs
# the OpenGL renderer (glxinfo -B) first. Returns CMD's status. Inside a session it runs CMD in
# that session, unless --new asks for a session of its own: CTest starts every window-test shard
# that way, so that the shards run side by side, each on its own screen.
#   scripts/gui-session.sh [--new] CMD [ARG...]
set -euo pipefail
if [ "${1:-}" = --new ]; then
  shift
  unset QV_GUI_SESSION_INNER
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--new] CMD [ARG...]" >&2
  exit 2
fi

if [ "${QV_GUI_SESSION_INNER:-}" != 1 ]; then
  export QV_GUI_SESSION_INNER=1
  export LIBGL_ALWAYS_SOFTWARE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

info=$(glxinfo -B 2>&1) || true
echo "$info"
grep -q "Max core profile version: \(3\.[3-9]\|[4-9]\.\)" <<<"$info" ||
  echo "gui-session: no OpenGL 3.3 core profile on this display" >&2
openbox >/dev/null 2>&1 &
wm=$!
# The window manager owns the screen once it has set its check window (on a loaded machine
# with many sessions starting at once that can take tens of seconds); one that gave up on the
# way is started again.
for _ in $(seq 900); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  if ! kill -0 "$wm" 2>/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
  fi
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
  echo "gui-session: the window manager did not start on $DISPLAY" >&2
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
