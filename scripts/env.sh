# Shared settings of the scripts; sourced, not run.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KELVARN_BUILD:-$ROOT/build}
DIST=${KELVARN_DIST:-$ROOT/dist}
JOBS=${KELVARN_JOBS:-$(nproc)}
export WINEPREFIX=$BUILD/wine
export KELVARN_WINEPREFIX=$WINEPREFIX
export WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
WINESERVER=/usr/lib/wine/wineserver

# Starts Xvfb on a free display when none is set; stop_display undoes it.
XVFB_PID=""
start_display() {
    if [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n
    for n in $(seq 90 140); do
        if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
            Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
            XVFB_PID=$!
            export DISPLAY=:$n
            local i
            for i in $(seq 1 50); do
                [ -e /tmp/.X11-unix/X$n ] && return 0
                sleep 0.1
            done
            echo "Xvfb did not start on :$n" >&2
            return 1
        fi
    done
    echo "no free X display" >&2
    return 1
}
stop_display() {
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}

# Creates the Wine prefix once and keeps one wineserver running for the whole run.
start_wine() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
        "$WINESERVER" -w || true
    fi
    "$WINESERVER" -p >/dev/null 2>&1 || true
    "$ROOT/scripts/wine-fonts" || echo "wine-fonts: the prefix's fonts were not set up" >&2
    # There is no window manager on the virtual display: Wine must not leave the
    # windows to one, or hiding each window waits for an answer that never comes.
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1 || true
    # The first Wine program of a prefix starts Wine's own services, which keep the
    # standard handles they inherit. Start them here, detached from every pipe, so that
    # no test's output pipe stays open after the test has ended.
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The same holds for the desktop process that the first window of the prefix starts, and it
    # ends about a second after the last process of the prefix: start it here, detached, with a
    # process that waits idle until stop_wine (ping's one-second interval is the cheapest wait Wine
    # ships), so that no test starts it and waits for it to let go of the test's output pipe.
    (/usr/lib/wine/wine64 ping -n 2000000000 127.0.0.1 </dev/null >/dev/null 2>&1 &)
    (/usr/lib/wine/wine64 explorer /desktop </dev/null >/dev/null 2>&1 &)
}
stop_wine() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
}
