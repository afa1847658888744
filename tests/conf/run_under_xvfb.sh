#!/bin/sh
# run_under_xvfb.sh PROGRAM [ARGUMENT...]: runs a test program of the
# configuration utility under an X server of its own (Xvfb, 1280 x 1024,
# 96 dpi, no window manager), with the pinned test font (fonts.conf), a
# private runtime folder and a home of its own, and ends the server after.
# The server lets any local user connect (-ac): tests start the utility as
# an unprivileged user too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-xvfb-XXXXXX")
chmod 755 "$work"
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -ac 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        echo "run_under_xvfb: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done

mkdir -m 700 "$work/run"
mkdir "$work/home" "$work/cache"
export DISPLAY=":$(head -n 1 "$work/display")"
export XDG_RUNTIME_DIR="$work/run"
export XDG_CACHE_HOME="$work/cache"
export HOME="$work/home"
export FONTCONFIG_FILE="$here/fonts.conf"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=memory
export GTK_THEME=Adwaita
unset WAYLAND_DISPLAY
"$@"
