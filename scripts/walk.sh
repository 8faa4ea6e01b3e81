#!/usr/bin/env bash
# Takes the client through the walk on a virtual display of its own, as a user would with the mouse and keys: sign in,
# connect, switch and disconnect in full mode and in split mode. It prints each step and leaves a picture of each in
# <build>/walk/. The client keeps its per-user folder in <build>/walk/user, made afresh each time. On the real network
# (namespaces, WireGuard and nftables) the client runs on that network's PC; otherwise the sandbox's is simulated.
#   usage: scripts/walk.sh <build folder> [real]
set -euo pipefail
source "$(dirname "$0")/common.sh"

build=$1
network=${2:-simulated}
walk=$ROOT/$build/walk
rm -rf "$walk" && mkdir -p "$walk/user/Zephyn"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 30 display <&3 || die "Xvfb did not start"
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
trayer --edge top --align right --widthtype pixel --width 100 --height 30 >/dev/null 2>&1 &
pids+=($!)

# The advisor that a split connect opens stays shut, and split mode has one program to send through the VPN.
echo '{"hide_split_mode_warning": true}' >"$walk/user/Zephyn/settings.json"
echo '{"version": 1, "entries": [{"kind": "exe", "path": "C:\\Apps\\browser.exe", "enabled": true}]}' \
    >"$walk/user/Zephyn/split_apps.json"
client=(env "LOCALAPPDATA=$walk/user" "PROGRAMDATA=$walk/programdata" "XDG_RUNTIME_DIR=$walk/user" "PATH=$ROOT/$build/bin/relay-tools:$PATH"
    ZEPHYN_SANDBOX_RELAY=127.0.0.1:27801 "$ROOT/$build/bin/Zephyn")
if [ "$network" = real ]; then
    # The client is the real network's child, on its PC, where the sandbox serves; its output joins the sandbox's.
    mkdir -p "$walk/world"
    "$ROOT/$build/bin/zephyn-network-sandbox" 27800 "$walk/world" 27801 -- "${client[@]}" >"$walk/client.out" \
        2>"$walk/sandbox.log" &
    pids+=($!)
    sandbox=$!
    on_pc() { nsenter --target "$sandbox" --net "$@"; }
else
    sandbox_ports_free 27800 27801
    "$ROOT/$build/bin/zephyn-sandbox" 27800 "$walk/world" 27801 2>"$walk/sandbox.log" &
    pids+=($!)
    "${client[@]}" >"$walk/client.out" 2>&1 &
    pids+=($!)
    on_pc() { "$@"; }
fi
log=$walk/user/Zephyn/logs/zephyn_flet.log

step=0
acted=0
shot() {
    step=$((step + 1))
    # The notice of the last action (a snack bar for 4 s) has gone, so that the picture shows the state alone.
    while [ $((SECONDS - acted)) -lt 5 ]; do sleep 0.2; done
    sleep 1.5
    import -window root "$walk/$step-$1.png"
    say "$step. $2 ($build/walk/$step-$1.png)"
}
# until <seconds> <text>: waits for one more log line holding the text than there were when the step began.
lines() {
    local count
    count=$(grep -caF -- "$1" "$log" 2>/dev/null) || true
    echo "${count:-0}"
}
until_logged() {
    local before=$2 deadline=$((SECONDS + $1))
    while [ "$(lines "$3")" -le "$before" ]; do
        [ $SECONDS -lt $deadline ] || die "the client did not log '$3' in time; see $log"
        sleep 0.1
    done
}
window() { xdotool search --onlyvisible --name '^Zephyn$' | head -1; }
click() {
    acted=$SECONDS
    xdotool mousemove --window "$(window)" "$1" "$2" click 1
}
pick() { # pick <entry below the first>
    click 684 189 && sleep 0.4 && xdotool key Home
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
}

until_logged 30 0 "Window icon set"
xdotool search --sync --onlyvisible --name '^Zephyn$' >/dev/null
shot login "The login screen"
xdotool windowfocus --sync "$(window)" type --delay 15 demo@zephyn.test
xdotool key Tab type --delay 15 demo-password
xdotool key Return
until_logged 30 0 "MainWindow shown for"
shot main "Signed in: the Connection tab"

# until_up <connect|switch>: after the action, until the window has learnt that the line is up, and in split mode
# until the watchdog has found its path healthy too (a line that is not yet is DEGRADED until then). The old slot of
# a switch goes back before the switch ends, so its release marks no end.
healthy='"kind": "healthy"'
until_up() {
    local up="after the $1" n_up n_healthy
    n_up=$(lines "$up") n_healthy=$(lines "$healthy")
    "${@:2}"
    until_logged 90 "$n_up" "$up"
    [ $mode = full ] || until_logged 90 "$n_healthy" "$healthy"
}

for mode in full split; do
    if [ $mode = full ]; then click 278 369; else click 184 369; fi
    until_up connect pick 0
    shot "connected-$mode" "Connected to Brazil in $mode mode"
    until_up switch pick 1
    shot "switched-$mode" "Switched to Germany in $mode mode"
    n=$(lines "Released 1 slot"); click 480 358; until_logged 90 "$n" "Released 1 slot"
    shot "disconnected-$mode" "Disconnected from $mode mode"
done
leftovers=$(on_pc curl -s http://127.0.0.1:27800/sandbox/leftovers)
[ "$leftovers" = "[]" ] || die "the machine is not clean: $leftovers"
say "The machine holds nothing of the client's: no rule, tunnel, ProxiFyre or slot"
