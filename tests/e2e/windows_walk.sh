#!/usr/bin/env bash
# The real Zephyn.exe under Wine, laid out as the package lays it out, on a machine of its own whose tools are the
# sandbox's: the splash, signing in with the keyboard, connecting, switching and disconnecting in full and in split
# mode, hiding to the tray and coming back, and quitting from the tray with status 0 on a clean machine. Then twenty
# starts in a row each restore the session and quit with status 0, and leave no crash dump.
#   usage: windows_walk.sh <bin folder of the Windows build> <work folder>
# It leaves pictures of the connected window, and the client's log, in the work folder.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

# The backend's address is fixed in the development build, so the walk has a network of its own, where no other
# checkout's sandbox holds that port, where the machine allows one.
if [ -z "${ZEPHYN_WALK_NETWORK:-}" ] && unshare --net true 2>/dev/null; then
    exec unshare --net env ZEPHYN_WALK_NETWORK=own bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

bin=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
RESTARTS=${RESTARTS:-20}

pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver --kill >/dev/null 2>&1 || true
}
trap finish EXIT

# A display of its own, with a tray host in the top right corner and no window manager.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 30 display <&3 || die "Xvfb did not start"
export DISPLAY=:$display
trayer --edge top --align right --widthtype pixel --width 100 --height 30 >/dev/null 2>&1 &
pids+=($!)

# A Windows machine of its own. Without the first override a crash waits for ever in the debugger; the others keep
# Wine from offering downloads.
export WINEPREFIX=$work/wine WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES='winedbg.exe=d;mscoree=d;mshtml=d'
mkdir -p "$WINEPREFIX"
# It outlives the gaps between the starts, and not a walk that was killed by more than a few seconds.
wineserver --persistent=10 >/dev/null 2>&1 || true
wine wineboot >/dev/null 2>&1
drive=$WINEPREFIX/drive_c

# The machine's tools are where Windows keeps them, and each is the relay to the sandbox's machine: the system's own
# in System32, WireGuard and .NET where their installers put them, as the build's list of them says; ProxiFyre where
# the user unpacks it.
relay=$bin/zephyn-relay.exe
[ -f "$bin/relay-tools.txt" ] || die "no list of the machine's tools in $bin"
while IFS='=' read -r tool folder; do
    case $folder in
        System32*)
            folder=windows/system32${folder#System32}
            # Wine would run its own program of that name in System32 rather than the file that lies there.
            WINEDLLOVERRIDES+=";$tool.exe=n"
            ;;
    esac
    mkdir -p "$drive/$folder"
    cp "$relay" "$drive/$folder/$tool.exe"
done <"$bin/relay-tools.txt"
# The client gives its children the system's variables alone, so the relays' address is one, as an administrator
# would set it.
wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v ZEPHYN_SANDBOX_RELAY \
    /d 127.0.0.1:27801 /f >/dev/null 2>&1 || die "could not set the relays' address for the machine"
export ZEPHYN_SANDBOX_RELAY=127.0.0.1:27801

# The program where its installer puts it, under Program Files, whose step gives the folder and ProxiFyre's in it an
# owner and access list of their own: administrators own them, they and the system may change them, users may only
# read and run. The step says whether the folders answer with what it set (status 0) or with others (3): Wine 8 takes
# the call but keeps only the Unix mode, and answers with the Unix owner as the running user, whom the client then
# takes for the administrator, and with the mode's bits for others as an entry for Everyone.
program="$drive/Program Files/Zephyn"
rm -rf "$program"
lay_out_program "$bin" "$program"
mkdir -p "$program/ProxiFyre"
cp "$relay" "$program/ProxiFyre/ProxiFyre.exe"
status=0
wine "$bin/set_folder_access.exe" 'O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)' \
    'C:\Program Files\Zephyn' 'C:\Program Files\Zephyn\ProxiFyre' >"$work/installer.txt" 2>&1 || status=$?
[ $status = 0 ] || [ $status = 3 ] || die "the installer's step failed: $(cat "$work/installer.txt")"

# The user's own folder, as the first start finds it. The advisor that a split connect opens stays shut, and split
# mode has one program to send through the VPN.
user=$drive/users/$(id -un)/AppData/Local/Zephyn
[ -d "$(dirname "$user")" ] || die "Wine made no user folder at $(dirname "$user")"
rm -rf "$user" && mkdir -p "$user"
echo '{"hide_split_mode_warning": true}' >"$user/settings.json"
echo '{"version": 1, "entries": [{"kind": "exe", "path": "C:\\Apps\\browser.exe", "enabled": true}]}' \
    >"$user/split_apps.json"
log=$user/logs/zephyn_flet.log

rm -rf "$work/world" "$work"/*.png
answers() { curl -sf http://127.0.0.1:27800/sandbox/leftovers >/dev/null; }
! answers || die "another sandbox already answers at 127.0.0.1:27800"
(cd "$work" && exec wine "$bin/zephyn-sandbox.exe" 27800 world 27801 >"$work/sandbox.log" 2>&1) &
pids+=($!)
for _ in $(seq 300); do
    if answers; then break; else sleep 0.1; fi
done
kill -0 "${pids[-1]}" 2>/dev/null || die "the sandbox did not start: $(cat "$work/sandbox.log")"
answers || die "the sandbox did not answer"

failed() {
    [ ! -f "$log" ] || cp "$log" "$work/client.log"
    import -window root "$work/failed.png" 2>/dev/null || true
    xwininfo -root -tree >"$work/windows.txt" 2>&1 || true
    die "$* (the client's log: $work/client.log, the screen: $work/failed.png, its windows: $work/windows.txt)"
}
lines() {
    local count
    count=$(grep -caF -- "$1" "$log" 2>/dev/null) || true
    echo "${count:-0}"
}
# until_logged <seconds> <count before> <text>: waits for one more line holding the text than there were.
until_logged() {
    local deadline=$((SECONDS + $1))
    while [ "$(lines "$3")" -le "$2" ]; do
        [ $SECONDS -lt $deadline ] || failed "the client did not log '$3' in time"
        sleep 0.1
    done
}
# The client's window, which is its one big one: the tray icon's menu bears the same title.
window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Zephyn$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -lt 400 ] || { echo "$id"; return; }
    done
}
client_windows() { xdotool search --onlyvisible --classname '^zephyn\.exe$' 2>/dev/null || true; }
# until_window <shown|hidden> <when>: waits up to 20 s for the window to be shown, or to be gone.
until_window() {
    local deadline=$((SECONDS + 20)) want=$1 shown
    while :; do
        if [ -n "$(window)" ]; then shown=shown; else shown=hidden; fi
        [ "$shown" != "$want" ] || return 0
        [ $SECONDS -lt $deadline ] || failed "the window is not $want: $2"
        sleep 0.1
    done
}
click() { xdotool mousemove --window "$(window)" "$1" "$2" click 1; }
# pick <entries below the first>: opens the country list and picks one.
pick() {
    click 684 189 && sleep 0.4 && xdotool key Home
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
}
# pick_country <entries below the first>: picks a country once the list holds them. Until the backend's countries
# have come, which on a slow machine can be after the window shows, the list's one entry is the request for a new
# country: its dialog is closed again and the pick tried once more.
pick_country() {
    local tries=0 picks requests
    while :; do
        picks=$(lines "_on_country_change: value=")
        requests=$(lines "Dropdown sentinel '+ request country' picked")
        pick "$1"
        until_logged 10 "$picks" "_on_country_change: value="
        [ "$(lines "Dropdown sentinel '+ request country' picked")" -gt "$requests" ] || return 0
        tries=$((tries + 1))
        [ $tries -lt 30 ] || failed "the country list held no country after $tries tries"
        xdotool key Escape
        sleep 1
    done
}
leftovers() { curl -s http://127.0.0.1:27800/sandbox/leftovers; }
# until_left <text> <failure>: waits for the machine to hold what the text names.
until_left() {
    local deadline=$((SECONDS + 30))
    until leftovers | grep -qF -- "$1"; do
        [ $SECONDS -lt $deadline ] || failed "$2: $(leftovers)"
        sleep 0.2
    done
}
until_clean() {
    local deadline=$((SECONDS + 90))
    until [ "$(leftovers)" = "[]" ]; do
        [ $SECONDS -lt $deadline ] || failed "the machine is not clean $1: $(leftovers)"
        sleep 0.2
    done
}
# Where the client's icon sits in the tray host, as "x y" on the screen, once it is there. Wine's shell docks the
# programs' icons, and only one client runs here; the newest window is listed last, after an icon of the client
# before that may not have been taken away yet.
tray_icon() {
    local deadline=$((SECONDS + 30)) place
    while [ $SECONDS -lt $deadline ]; do
        place=$(xwininfo -root -tree | awk '/"panel"/ { panel = 1 } panel && /\("explorer\.exe"/ {
            n = split($NF, at, "+"); place = (at[n - 1] + 10) " " (at[n] + 10) } END { print place }')
        [ -z "$place" ] || { echo "$place"; return; }
        sleep 0.1
    done
    failed "the tray host holds no icon of the client's"
}
# tray_menu <first|last>: opens the icon's menu and clicks its first item ("Open Zephyn") or its last ("Quit"). The
# mouse, not the keys: with no window manager, the menu does not always have the keyboard when it opens.
tray_menu() {
    local icon shown menu="" geometry id tries=0 deadline=0
    shown=" $(client_windows | tr '\n' ' ') "
    while [ -z "$menu" ]; do
        if [ $SECONDS -ge $deadline ]; then
            # Under Wine the first click on an icon that has just come is lost; the next one opens the menu.
            tries=$((tries + 1))
            [ $tries -le 3 ] || failed "the tray icon's menu did not open"
            icon=$(tray_icon)
            xdotool mousemove "${icon% *}" "${icon#* }" click 3
            deadline=$((SECONDS + 2))
        fi
        sleep 0.1
        for id in $(client_windows); do
            [[ $shown == *" $id "* ]] || menu=$id
        done
        # A window that went again before it could be measured was not the menu, but the icon's tooltip, say.
        [ -z "$menu" ] || geometry=$(xdotool getwindowgeometry --shell "$menu" 2>/dev/null) || menu=""
    done
    [ $tries = 1 ] || say "The tray icon was clicked $tries times before its menu opened"
    eval "$geometry"
    if [ "$1" = first ]; then
        xdotool mousemove --window "$menu" $((WIDTH / 2)) 12 click 1
    else
        xdotool mousemove --window "$menu" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
    fi
}
start_client() {
    (cd "$program" && exec wine ./Zephyn.exe >>"$work/client.out" 2>&1) &
    client=$!
}
# quit_from_tray <quits so far, this one too>: quits from the icon's menu and expects status 0 within quit's
# deadline and a margin.
quit_from_tray() {
    local status=0 deadline
    tray_menu last
    until_logged 5 $(($1 - 1)) "Quit from tray"
    deadline=$((SECONDS + 15))
    while kill -0 "$client" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || failed "the client did not end after Quit"
        sleep 0.1
    done
    wait "$client" || status=$?
    [ "$status" = 0 ] || failed "the client ended with status $status after Quit"
    [ "$(lines "Quit: teardown settled")" -ge "$1" ] || failed "the quit did not settle the teardown"
}
no_crash_dump() {
    [ -z "$(ls -A "$user/crash" 2>/dev/null)" ] || failed "the client left a crash dump: $(ls "$user/crash")"
}

# expect_refusal <folder> <start of its Windows path>: the package laid out there, where every user may write, as a
# zip is unpacked under C:\. The client names the folder in a message box and ends with status 1 once it is
# answered, before anything else of its start.
expect_refusal() {
    local into=$1 before box status=0 deadline others
    rm -rf "$into"
    lay_out_program "$bin" "$into"
    # A folder made by unpacking a zip under C:\ inherits "Authenticated Users: Modify". Wine shows others' write
    # bits as Everyone's.
    chmod -R o+w "$into"
    before=$(lines "")
    (cd "$into" && exec wine ./Zephyn.exe >>"$work/client.out" 2>&1) &
    client=$!
    deadline=$((SECONDS + 60))
    until box=$(xdotool search --onlyvisible --name '^Zephyn VPN$' 2>/dev/null | head -1) && [ -n "$box" ]; do
        [ $SECONDS -lt $deadline ] || failed "no refusal was shown for a folder that users may write"
        sleep 0.1
    done
    import -window root "$work/refused.png"
    grep -qF "Not starting from $2" "$log" || failed "the log does not say why the start was refused"
    xdotool windowfocus --sync "$box" key Return
    wait "$client" || status=$?
    [ "$status" = 1 ] || failed "the refused start ended with status $status"
    # Its lines are its banner and its refusal: nothing of the page, the firewall or a child came before the end.
    others=$(tail -n +$((before + 1)) "$log" | tr -d '\r' | grep -vF -e "Crash reporter installed" -e "Starting Zephyn (Qt)" \
        -e "==========" -e "Not starting from" -e "DPI awareness" | grep -v '| __main__ | *$' || true)
    [ -z "$others" ] || failed "the refused start did more: $others"
    [ "$(leftovers)" = "[]" ] || failed "the refused start left $(leftovers)"
}

: >"$work/client.out"
start_client
# The splash is the program's first window: a bare one of its own size, before the login screen.
deadline=$((SECONDS + 30))
until xdotool search --onlyvisible --classname '^zephyn\.exe$' getwindowgeometry %@ 2>/dev/null |
    grep -q 'Geometry: 560x220'; do
    [ $SECONDS -lt $deadline ] || failed "no splash was shown"
    sleep 0.05
done
say "The splash is shown"
until_logged 60 0 "Window icon set"
until_window shown "the login screen"
xdotool windowfocus --sync "$(window)" type --delay 15 demo@zephyn.test
xdotool key Tab type --delay 15 demo-password
xdotool key Return
until_logged 60 0 "MainWindow shown for demo@zephyn.test"
until_logged 60 0 "Startup cleanup:"
say "Signed in"

for mode in full split; do
    if [ $mode = full ]; then
        click 278 369 && marker="IPv6 internet kill (full)"
    else
        click 184 369 && marker='"kind": "healthy"'
    fi
    n=$(lines "$marker"); pick_country 0; until_logged 120 "$n" "$marker"
    sleep 1.5
    import -window root "$work/connected-$mode.png"
    say "Connected to Brazil in $mode mode ($work/connected-$mode.png)"
    # A switch ends as the new line's block goes off, or its watchdog finds the new path healthy; the old slot goes
    # back before that, once its tunnel is gone.
    [ $mode = full ] && marker="Kill switch disarmed (full)" || marker='"kind": "healthy"'
    n=$(lines "$marker"); pick_country 1; until_logged 120 "$n" "$marker"
    until_left '"service Zephyn_DE' "no tunnel to Germany after the switch"
    sleep 1.5
    import -window root "$work/switched-$mode.png"
    say "Switched to Germany in $mode mode ($work/switched-$mode.png)"
    if [ $mode = full ]; then
        # Closing the window hides it behind the tray icon, still connected; the icon's menu brings it back.
        xdotool key --window "$(window)" alt+F4
        until_window hidden "after closing it"
        kill -0 "$client" 2>/dev/null || failed "the client ended when its window was closed"
        tray_menu first
        until_window shown "after Open from the tray"
        leftovers | grep -q '"service Zephyn_DE' || failed "the tunnel went while hidden: $(leftovers)"
        say "Hidden to the tray and back, still connected"
        sleep 1
    fi
    n=$(lines "Released 1 slot"); click 480 358; until_logged 120 "$n" "Released 1 slot"
    until_clean "after the disconnect from $mode mode"
    [ -z "$(ls -A "$user/temp" 2>/dev/null)" ] || failed "key files are left in the temporary folder"
    say "Disconnected from $mode mode; the machine holds nothing of the client's"
    sleep 1
done

quit_from_tray 1
no_crash_dump
until_clean "after the quit"
say "Quit from the tray with status 0"

for round in $(seq "$RESTARTS"); do
    restored=$(lines "Session restored: demo@zephyn.test") n=$(lines "MainWindow shown for demo@zephyn.test")
    start_client
    until_logged 60 "$n" "MainWindow shown for demo@zephyn.test"
    [ "$(lines "Session restored: demo@zephyn.test")" -gt "$restored" ] || failed "start $round did not restore"
    until_window shown "at start $round"
    quit_from_tray $((round + 1))
    no_crash_dump
done
until_clean "after $RESTARTS starts"
say "$RESTARTS starts in a row restored the session and quit with status 0, with no crash dump"

expect_refusal "$work/extracted/Zephyn" "Z:"
cp "$log" "$work/client.log"
say "A start from a folder that users may write was refused with a message box ($work/refused.png)"
