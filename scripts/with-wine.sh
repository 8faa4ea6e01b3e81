#!/usr/bin/env bash
# Runs a command with a Wine prefix of this checkout's own and, unless there is one already, a virtual display.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${DISPLAY:-}" ] || exec xvfb-run --auto-servernum --server-args='-screen 0 1600x1200x24' "$0" "$@"

export WINEPREFIX=$ROOT/build/wine WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
# Without the first, a crash waits for ever in the debugger; the others keep Wine from offering downloads.
export WINEDLLOVERRIDES='winedbg.exe=d;mscoree=d;mshtml=d'

mkdir -p "$WINEPREFIX"
trap 'wineserver --kill || true' EXIT
# Started here, Wine's own services do not inherit a test's output and hold it open.
wineserver --persistent || true
wine wineboot >/dev/null 2>&1
"$@"
