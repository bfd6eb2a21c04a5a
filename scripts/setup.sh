#!/bin/bash
# Prepares this machine for building and running the project:
#   1. installs the Debian packages of scripts/packages.txt that are missing;
#   2. starts Xvfb on a free display unless a usable display is already set;
#   3. creates the private Wine prefix inside the build tree (CJK font links,
#      captions drawn by Wine itself).
# Source it ("source scripts/setup.sh") to keep DISPLAY and WINEPREFIX in the
# shell; running it prints the two variables as well.  Idempotent and quick
# when everything is in place.

_zelo_setup() {
    local root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    local build="${ZELO_BUILD_DIR:-$root/build}"
    mkdir -p "$build"

    # --- packages -----------------------------------------------------------
    local missing=()
    local pkg
    while read -r pkg; do
        [ -z "$pkg" ] && continue
        case "$pkg" in \#*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$root/scripts/packages.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        local sudo=""
        [ "$(id -u)" != 0 ] && sudo="sudo"
        $sudo apt-get update -qq || return 1
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" \
            >"$build/apt.log" 2>&1 || { tail -20 "$build/apt.log"; return 1; }
    fi

    # --- display --------------------------------------------------------------
    local dnum="${DISPLAY#:}"
    dnum="${dnum%%.*}"
    if [ -z "$DISPLAY" ] || [ ! -e "/tmp/.X11-unix/X${dnum}" ]; then
        # Reuse the Xvfb an earlier set-up of this build tree started.
        if [ -f "$build/xvfb.pid" ] && [ -f "$build/xvfb.display" ] &&
           kill -0 "$(cat "$build/xvfb.pid")" 2>/dev/null; then
            local saved
            saved="$(cat "$build/xvfb.display")"
            [ -e "/tmp/.X11-unix/X${saved#:}" ] && export DISPLAY="$saved"
        fi
    fi
    dnum="${DISPLAY#:}"
    dnum="${dnum%%.*}"
    if [ -z "$DISPLAY" ] || [ ! -e "/tmp/.X11-unix/X${dnum}" ]; then
        local n=90
        while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
        echo $! >"$build/xvfb.pid"
        export DISPLAY=":$n"
        echo "$DISPLAY" >"$build/xvfb.display"
        local i
        for i in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X${n}" ] && break
            sleep 0.1
        done
        echo "setup: started Xvfb on $DISPLAY (pid $(cat "$build/xvfb.pid"))"
    fi

    # --- Wine prefix ----------------------------------------------------------
    export WINEPREFIX="$build/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    if [ ! -f "$WINEPREFIX/.zelo-ready" ]; then
        echo "setup: creating Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
        local face
        for face in "Tahoma" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "DejaVu Sans" "SimSun"; do
            wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
        done
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.zelo-ready"
    fi
    echo "DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
}

_zelo_setup
