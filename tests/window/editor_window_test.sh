#!/usr/bin/env bash
# The editor in a real X window: sordel-window-host opens it under a virtual display, real X mouse events (xdotool)
# click the tabs, close a drawer, open and close the vault strip, and a screenshot of each state is kept.
#
#   editor_window_test.sh HOST_EXECUTABLE ARTEFACT_FOLDER
#
# It runs itself under xvfb-run on a display of its own, and it starts openbox as the window manager. Exits 77 (skipped)
# when xdotool, import (imagemagick), openbox or Xvfb is missing.
set -u

host=$1
artefacts=$2

# Always on a virtual display of its own: the test moves the pointer, which must not disturb a desktop or another
# test sharing a display.
if [ -z "${SORDEL_WINDOW_TEST_DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: no xvfb-run"; exit 77; }
    SORDEL_WINDOW_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
for tool in xdotool import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME" "$artefacts"
state="$work/state"
command="$work/command"
failures=0
hostpid=
wmpid=

cleanup() {
    if [ -n "$wmpid" ] && kill -0 "$wmpid" 2>/dev/null; then
        kill "$wmpid" 2>/dev/null
        wait "$wmpid" 2>/dev/null
    fi
    if [ -n "$hostpid" ] && kill -0 "$hostpid" 2>/dev/null; then
        kill "$hostpid" 2>/dev/null
        wait "$hostpid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

value() { sed -n "s/^$1=//p" "$state" 2>/dev/null; }

# Waits (10 s, or the seconds given as a fourth argument) for a line of the host's state file.
expect() {
    local key=$1 want=$2 i
    for i in $(seq 1 $((${4:-10} * 20))); do
        [ "$(value "$key")" = "$want" ] && return 0
        sleep 0.05
    done
    fail "$key is '$(value "$key")', expected '$want' ($3)"
    return 1
}

# Clicks at a point in design units of the editor's canvas.
click() {
    local origin scale x y
    origin=$(value origin)
    scale=$(value scale)
    x=$(awk -v o="${origin%,*}" -v s="$scale" -v d="$1" 'BEGIN { printf "%d", o + d * s }')
    y=$(awk -v o="${origin#*,}" -v s="$scale" -v d="$2" 'BEGIN { printf "%d", o + d * s }')
    xdotool mousemove --sync "$x" "$y"
    sleep 0.1
    xdotool click 1
    sleep 0.2
}

# Clicks at a point in design units until a line of the state file reads as wanted: a click the window does not
# see (a loaded machine may drop one while the window is still busy repainting) is repeated, at most three times.
click_expect() {
    local x=$1 y=$2 key=$3 want=$4 what=$5 attempt
    for attempt in 1 2 3; do
        click "$x" "$y"
        for i in $(seq 1 60); do
            [ "$(value "$key")" = "$want" ] && return 0
            sleep 0.05
        done
    done
    expect "$key" "$want" "$what"
}

# Clicks at a point in screen pixels.
click_screen() {
    xdotool mousemove --sync "${1%,*}" "${1#*,}"
    sleep 0.1
    xdotool click 1
    sleep 0.2
}

shot() {
    sleep 0.3
    import -window root "$artefacts/window-$1.png" || fail "no screenshot $1"
}

# A window manager, as on any desktop: JUCE's windows rely on the atoms one registers (under a bare X server
# the first window fails with BadAtom).
openbox --sm-disable >"$work/wm.log" 2>&1 &
wmpid=$!
for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

"$host" --state "$state" --command "$command" --scale 1 &
hostpid=$!
# The first start in a fresh HOME builds the font cache.
expect size "900x652" "window opened at scale 1" 60 || exit 1
shot 01-main

# Tab centres: x of each tab plus half its width, y 105.
declare -A tab_x=([NOISE]=147 [JITTER]=216 [FILTER]=285 [TONE]=347 [QUALITY]=418 [STUTTER]=503 [GATE/DELAY]=593)
n=2
for tab in NOISE JITTER FILTER TONE QUALITY STUTTER GATE/DELAY; do
    # A click outside the open drawer's panel closes it; the tab strip lies under the drawer.
    click_expect 450 645 drawer none "a click outside the panel closes the drawer before $tab"
    expect activeTab SAMPLER "closing a drawer returns to SAMPLER"
    click_expect "${tab_x[$tab]}" 105 drawer "$tab" "the $tab tab opens its drawer"
    expect activeTab "$tab" "the $tab tab becomes active"
    shot "$(printf '%02d' $n)-${tab//\//-}"
    n=$((n + 1))
done
click_expect 450 645 drawer none "a click outside the gate drawer's panel closes it"
expect activeTab SAMPLER "closing the gate drawer returns to SAMPLER"
shot "$(printf '%02d' $n)-drawer-closed"
n=$((n + 1))

click_expect 673 105 vaultOpen 1 "the VAULT tab opens the vault strip"
expect size "900x904" "the window grows to 904 units"
expect vaultShowing 1 "the vault strip shows"
shot "$(printf '%02d' $n)-vault-open"
n=$((n + 1))

click_screen "$(value vaultClose)"
expect vaultOpen 0 "the vault strip's CLOSE closes it"
expect size "900x652" "the window shrinks back to 652 units"
shot "$(printf '%02d' $n)-vault-closed"
n=$((n + 1))

click_expect 610 617 vaultOpen 1 "OPEN VAULT opens the strip"
click_expect 610 617 vaultOpen 0 "OPEN VAULT closes it again"

# The header menu is asynchronous: its result may arrive after the host has closed the editor, and must then reach
# nothing. Right-click the header, close the editor while the menu is open, then pick the menu's item.
xdotool mousemove --sync 300 40
sleep 0.1
xdotool click 3
sleep 0.5
shot "$(printf '%02d' $n)-header-menu"
n=$((n + 1))
echo close >"$command"
expect editor closed "the host closed the editor"
xdotool mousemove --sync 330 52
sleep 0.2
xdotool click 1
sleep 0.5
kill -0 "$hostpid" 2>/dev/null || fail "a menu result after the editor closed brought the host down"

# The same for the preset box's list: open it, close the editor, pick a preset.
echo open >"$command"
expect editor open "the host opened a new editor"
expect size "900x652" "the new editor opens as the last one was left"
click 744 48
sleep 0.5
shot "$(printf '%02d' $n)-preset-list"
n=$((n + 1))
echo close >"$command"
expect editor closed "the host closed the editor again"
xdotool mousemove --sync 744 110
sleep 0.2
xdotool click 1
sleep 0.5
kill -0 "$hostpid" 2>/dev/null || fail "a preset picked after the editor closed brought the host down"

# Exit: the processor goes after the editor, and the host exits cleanly.
echo exit >"$command"
for i in $(seq 1 100); do
    kill -0 "$hostpid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$hostpid" 2>/dev/null; then
    fail "the host did not exit"
else
    wait "$hostpid"
    rc=$?
    [ "$rc" -eq 0 ] || fail "the host exited with $rc"
fi
hostpid=

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s); screenshots in $artefacts"
    exit 1
fi
echo "all window checks passed; screenshots in $artefacts"
