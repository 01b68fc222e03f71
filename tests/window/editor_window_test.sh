#!/usr/bin/env bash
# The editor in a real X window: sordel-window-host opens it under a virtual display, real X mouse and keyboard events
# (xdotool) click the tabs, close a drawer, open and close the vault strip, and work the vault as a user does (capture,
# stop, audition, trim in the waveform, rename, export, select, move to the Trash), and a screenshot of each state is
# kept. The host runs audio through the processor all along, so captures record and auditions play.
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
    # Large enough for the editor at scale 2 (1800 x 1304) with room to drag its corner past that size.
    SORDEL_WINDOW_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 2560x1600x24" "$0" "$@"
fi
for tool in xdotool import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
export HOME="$work/home"
# The vault folder and the Trash lie under HOME.
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME" "$artefacts"
rm -f "$artefacts"/window-*.png # screenshots of an earlier run would be mistaken for this one's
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

# A timestamped line in the log, for retries that a slow machine needs.
note() { echo "$(date +%T.%N | cut -c1-12) $*"; }

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

value() { sed -n "s/^$1=//p" "$state" 2>/dev/null; }

# How many seconds a step waits for what it did to show in the host's state: generous, since a loaded machine may take
# seconds for what an idle one does at once. Every wait returns as soon as the state reads as wanted.
patience=30
# How many seconds a click's effect is waited for before the click is taken as lost and repeated.
click_patience=20

# Waits ($patience seconds, or the seconds given as a fourth argument) for a line of the host's state file.
expect() {
    local key=$1 want=$2 i
    for i in $(seq 1 $((${4:-$patience} * 20))); do
        [ "$(value "$key")" = "$want" ] && return 0
        sleep 0.05
    done
    fail "$key is '$(value "$key")', expected '$want' ($3)"
    return 1
}

# Moves the pointer to a screen point and waits until it is there. xdotool's --sync waits for a motion event, which a
# move to where the pointer already is never brings (it then hangs for seconds): such a move is left out.
pointer_to() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    [ "${X:-}" = "$1" ] && [ "${Y:-}" = "$2" ] && return 0
    xdotool mousemove --sync "$1" "$2"
}

# Clicks at a point in design units of the editor's canvas.
click() {
    local origin scale x y
    origin=$(value origin)
    scale=$(value scale)
    x=$(awk -v o="${origin%,*}" -v s="$scale" -v d="$1" 'BEGIN { printf "%d", o + d * s }')
    y=$(awk -v o="${origin#*,}" -v s="$scale" -v d="$2" 'BEGIN { printf "%d", o + d * s }')
    pointer_to "$x" "$y"
    sleep 0.1
    xdotool click 1
    sleep 0.2
}

# Clicks at a point in design units until a line of the state file reads as wanted: a click the window does not
# see (a loaded machine may drop one while the window is still busy repainting) is repeated, at most three times.
click_expect() {
    local x=$1 y=$2 key=$3 want=$4 what=$5 attempt
    for attempt in 1 2 3; do
        [ "$attempt" -eq 1 ] || note "click again at $x,$y: $key is '$(value "$key")', waiting for '$want' ($what)"
        click "$x" "$y"
        wait_until '[ "$(value "$key")" = "$want" ]' "$click_patience" && return 0
    done
    expect "$key" "$want" "$what"
}

# Clicks at a point in screen pixels.
click_screen() {
    pointer_to "${1%,*}" "${1#*,}"
    sleep 0.1
    xdotool click 1
    sleep 0.2
}

# Waits ($patience seconds, or the seconds given as a second argument) until a shell condition holds.
wait_until() {
    local condition=$1 i
    for i in $(seq 1 $((${2:-$patience} * 20))); do
        eval "$condition" && return 0
        sleep 0.05
    done
    return 1
}

# Clicks at a point in screen pixels until a line of the state file reads as wanted, at most three times.
click_screen_expect() {
    local point=$1 key=$2 want=$3 what=$4 attempt
    for attempt in 1 2 3; do
        [ "$attempt" -eq 1 ] || note "click again at $point: $key is '$(value "$key")', waiting for '$want' ($what)"
        click_screen "$point"
        wait_until '[ "$(value "$key")" = "$want" ]' "$click_patience" && return 0
    done
    expect "$key" "$want" "$what"
}

# Runs a click (the command and its arguments) until a popup menu is open, at most three times, and sets mx, my, mw, mh
# to the menu's screen rectangle.
open_menu_by() {
    local what=$1 attempt
    shift
    for attempt in 1 2 3; do
        [ "$attempt" -eq 1 ] || note "click again: no menu is open ($what)"
        "$@"
        wait_until '[ "$(value menu)" != none ]' "$click_patience" && break
    done
    IFS=, read -r mx my mw mh <<<"$(value menu)"
    [ -n "${mh:-}" ] && return 0
    fail "no menu opens ($what)"
    return 1
}

# Right-clicks at a point in screen pixels.
right_click_screen() {
    pointer_to "${1%,*}" "${1#*,}"
    sleep 0.1
    xdotool click 3
}

# Right-clicks a row of the take list (a state key such as row0) until its menu is open, and sets mx, my, mw, mh to
# the menu's screen rectangle.
open_row_menu() { open_menu_by "a right click on $1" right_click_screen "$(value "$1")"; }

# True when a WAV file holds the given number of 24-bit stereo frames: its size is that many 6-byte frames plus a
# header of at most 512 bytes.
holds_frames() {
    local size
    size=$(stat -c %s "$1" 2>/dev/null) || return 1
    [ "$size" -gt $(($2 * 6)) ] && [ "$size" -le $(($2 * 6 + 512)) ]
}

# Presses the left button at one screen point, moves to another in steps with the button held, and releases.
drag_screen() {
    local x1=$1 y1=$2 x2=$3 y2=$4 i
    pointer_to "$x1" "$y1"
    sleep 0.1
    xdotool mousedown 1
    sleep 0.1
    for i in 1 2 3 4 5 6 7 8; do
        pointer_to $((x1 + (x2 - x1) * i / 8)) $((y1 + (y2 - y1) * i / 8))
        sleep 0.03
    done
    sleep 0.1
    xdotool mouseup 1
    sleep 0.2
}

# Presses the left button at one screen point, moves straight to another with the button held, and releases.
drag_screen_at_once() {
    pointer_to "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    sleep 0.1
    pointer_to "$3" "$4"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.2
}

# The screen point of the editor's resize corner (a few pixels inside its bottom right) as "x y".
resize_corner() {
    local origin size
    origin=$(value origin)
    size=$(value size)
    echo "$((${origin%,*} + ${size%x*} - 4)) $((${origin#*,} + ${size#*x} - 4))"
}

# The geometry xdotool gives for the editor's window while it is mapped (arguments: getwindowgeometry's options).
editor_window_geometry() {
    xdotool search --onlyvisible --name '^Vantrel Sordel$' getwindowgeometry "$@" 2>/dev/null
}

# True when the editor's window is mapped on the screen at the origin and size the host's state gives: the host
# writes "editor=open" as soon as the editor exists, which on a loaded machine may be well before the X server shows
# its window, and a press there would land on the desktop.
editor_mapped() {
    local WINDOW X Y WIDTH HEIGHT SCREEN origin size
    origin=$(value origin)
    size=$(value size)
    [ -n "$origin" ] && [ -n "$size" ] || return 1
    eval "$(editor_window_geometry --shell | head -6)"
    [ "${X:-}" = "${origin%,*}" ] && [ "${Y:-}" = "${origin#*,}" ] && [ "${WIDTH:-}x${HEIGHT:-}" = "$size" ]
}

# Drags the resize corner by dx,dy screen pixels (in steps, or at once when the third argument is "at-once") until
# the size reads as wanted: a drag that the window did not see (a loaded machine may drop the press while the window
# is still being mapped) is repeated from where the corner then is, at most three times.
drag_corner_expect() {
    local dx=$1 dy=$2 how=$3 want=$4 what=$5 attempt cx cy sw sh tx ty
    for attempt in 1 2 3; do
        [ "$attempt" -eq 1 ] || note "drag the corner again: size is '$(value size)', waiting for '$want' ($what);" \
            "the pointer: $(xdotool getmouselocation 2>/dev/null)," \
            "the editor's window: $(editor_window_geometry | tr '\n' ' ')"
        wait_until editor_mapped || note "the editor's window is not mapped where the state places it ($what)"
        read -r cx cy <<<"$(resize_corner)"
        # Inside the screen: a move past its edge stops there, and xdotool then waits for a motion that never comes.
        read -r sw sh <<<"$(xdotool getdisplaygeometry)"
        tx=$((cx + dx < 0 ? 0 : (cx + dx >= sw ? sw - 1 : cx + dx)))
        ty=$((cy + dy < 0 ? 0 : (cy + dy >= sh ? sh - 1 : cy + dy)))
        if [ "$how" = at-once ]; then
            drag_screen_at_once "$cx" "$cy" "$tx" "$ty"
        else
            drag_screen "$cx" "$cy" "$tx" "$ty"
        fi
        wait_until '[ "$(value size)" = "$want" ]' "$click_patience" && return 0
    done
    expect size "$want" "$what"
}

# True when a state value, as a number, lies in lo..hi.
within() { awk -v v="$(value "$1")" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v + 0 >= lo && v + 0 <= hi) }'; }

# The centre of a screen rectangle x,y,w,h as x,y.
centre_of() {
    local x y w h
    IFS=, read -r x y w h <<<"$1"
    echo "$((x + w / 2)),$((y + h / 2))"
}

# Fails unless no popup menu opens within half a second; closes one that did.
expect_no_menu() {
    sleep 0.5
    [ "$(value menu)" = none ] && return 0
    fail "$1"
    xdotool key Escape
    wait_until '[ "$(value menu)" = none ]'
    return 1
}

# Picks the division menu's last entry, "Type a division...", and types a division and Return into the text field it
# opens, with no click into the field first. Fails unless the field opens with the keyboard focus.
type_division() {
    local text=$1 what=$2
    click_screen "$((mx + mw / 2)),$((my + mh - 10))"
    expect typing 1 "Type a division... opens the $what for typing" || return 1
    expect menu none "the division menu closes when the $what opens"
    expect typingFocused 1 "the $what opened for typing has the keyboard focus"
    xdotool type --delay 40 "$text"
    expect typedText "$text" "typing after Type a division... reaches the $what"
}

# With the text field open: a click inside it places the caret and opens no menu, and the field still takes typing.
click_inside_field() {
    local what=$1 text=$2 x y w h
    IFS=, read -r x y w h <<<"$(value typingBox)"
    [ -n "${h:-}" ] || return 1
    click_screen "$((x + 6)),$((y + h / 2))"
    expect_no_menu "a click inside the open $what opens the division menu"
    expect typing 1 "a click inside the open $what leaves it open"
    xdotool key ctrl+a
    xdotool type --delay 40 "$text"
    expect typedText "$text" "the $what still takes typing after a click inside it"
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

# ---- The tempo-division knobs: the division menu, a typed division, clicks in the open field ----
# Opens a knob's division menu with a click (the command and its arguments after the first four), picks "Type a
# division...", types the text and Return with no click into the field, and expects the parameter to read as wanted.
# Screenshots of the menu and of the typing are named after the shot's stem.
check_typed_division() {
    local what=$1 text=$2 key=$3 want=$4 stem=$5
    shift 5
    if open_menu_by "a click on the $what" "$@"; then
        shot "$(printf '%02d' $n)-$stem-division-menu"
        n=$((n + 1))
        if type_division "$text" "$what"; then
            shot "$(printf '%02d' $n)-$stem-typing"
            n=$((n + 1))
            xdotool key Return
            expect typing 0 "Return closes the $what's field"
            expect "$key" "$want" "Return applies the typed $text"
        fi
    fi
    xdotool key Escape
}

# Opens the field again, clicks inside it, then types the text and Return.
check_click_inside_field() {
    local what=$1 text=$2 key=$3 want=$4
    shift 4
    if open_menu_by "another click on the $what" "$@"; then
        click_screen "$((mx + mw / 2)),$((my + mh - 10))"
        if expect typing 1 "Type a division... opens the $what's field again" && click_inside_field "$what" "$text"; then
            xdotool key Return
            expect "$key" "$want" "the division typed after a click inside the $what's field applies"
        fi
    fi
    xdotool key Escape
}

# STUTTER's RATE knob (sync is on by default): its text box opens the division menu.
click_expect 503 105 drawer STUTTER "the STUTTER tab opens its drawer for the division steps"
expect stutterSync 1 "the stutter's RATE knob is in sync mode by default"
expect stutterDivision 4 "the stutter division starts at 1/8"
rateBox=$(centre_of "$(value stutterRateBox)")
check_typed_division "RATE box" "1/16t" stutterDivision 3 stutter click_screen "$rateBox"
check_click_inside_field "RATE box" "1/32" stutterDivision 0 click_screen "$rateBox"
click_expect 450 645 drawer none "a click outside the panel closes the stutter drawer after the division steps"

# The gate drawer's TIME and R TIME: their readouts under the knobs open the division menu, the knob bodies do not.
click_expect 593 105 drawer GATE/DELAY "the GATE/DELAY tab opens its drawer for the division steps"
expect gateDelaySync 0 "the echo starts in milliseconds"
click_expect 344 416 gateDelaySync 1 "SYNC switches the echo times to divisions"
click 97 510
expect_no_menu "a click on the lower part of the TIME knob's body opens the division menu"
check_typed_division "TIME readout" "1/16t" gateDelayDivision 3 gate click 97 557
check_click_inside_field "TIME readout" "1/4" gateDelayDivision 7 click 97 557
# R TIME shows in the Dual Mono arrangement, and takes clicks once LINK is off.
if open_menu_by "a click on the routing selector" click 576 416; then
    click_screen "$((mx + mw / 2)),$((my + mh * 5 / 8))"
    expect gateDelayRouting 2 "the routing selector's third item is Dual Mono"
fi
click_expect 702 416 gateDelayLink 0 "LINK unlinks the right echo time"
click 274 510
expect_no_menu "a click on the lower part of the R TIME knob's body opens the division menu"
if open_menu_by "a click on the R TIME readout" click 274 557; then
    shot "$(printf '%02d' $n)-gate-right-division-menu"
    n=$((n + 1))
    click_screen_expect "$((mx + mw / 2)),$((my + 12))" gateDelayDivisionR 12 "the R TIME menu's first item is 1/64"
fi
xdotool key Escape
shot "$(printf '%02d' $n)-gate-divisions"
n=$((n + 1))
click_expect 450 645 drawer none "a click outside the panel closes the gate drawer after the division steps"

# ---- Typed values: text that is no number leaves a knob's value as it was, in milliseconds and in sync mode ----
# Types into a value box (a state key holding its screen rectangle): a click opens it, the text replaces what it
# shows, and Return applies it.
type_into_box() {
    local key=$1 text=$2 what=$3
    click_screen_expect "$(centre_of "$(value "$key")")" typing 1 "a click opens the $what for typing" || return 1
    xdotool key ctrl+a
    xdotool type --delay 40 "$text"
    expect typedText "$text" "the typed text reaches the $what"
    xdotool key Return
    expect typing 0 "Return closes the $what"
}
type_into_box driveBox 7 "DRIVE box"
expect drive 7 "DRIVE takes a typed number"
type_into_box driveBox abc "DRIVE box"
sleep 0.3
expect drive 7 "DRIVE keeps its value when the typed text is no number"
click_expect 503 105 drawer STUTTER "the STUTTER tab opens its drawer for the typed values"
click_screen_expect "$(value stutterSyncButton)" stutterSync 0 "SYNC switches the RATE knob to milliseconds"
sleep 0.3 # the knob's box takes its width for milliseconds at the drawer's next tick
type_into_box stutterRateBox 400 "RATE box in milliseconds"
expect stutterRateMs 400 "RATE takes a typed time in milliseconds"
type_into_box stutterRateBox abc "RATE box in milliseconds"
sleep 0.3
expect stutterRateMs 400 "RATE keeps its time when the typed text is no number"
shot "$(printf '%02d' $n)-typed-values"
n=$((n + 1))
click_screen_expect "$(value stutterSyncButton)" stutterSync 1 "SYNC switches the RATE knob back to divisions"
sleep 0.3
division=$(value stutterDivision)
if open_menu_by "a click on the RATE box for a typed division" click_screen "$(centre_of "$(value stutterRateBox)")" &&
    type_division abc "RATE box"; then
    xdotool key Return
    expect typing 0 "Return closes the RATE box's division field"
    sleep 0.3
    expect stutterDivision "$division" "RATE keeps its division when the typed text names none"
fi
xdotool key Escape
click_expect 450 645 drawer none "a click outside the panel closes the stutter drawer after the typed values"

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

# ---- The vault strip, worked as a user does ----
click_expect 673 105 vaultOpen 1 "the VAULT tab opens the vault strip for the take steps"
expect vaultShowing 1 "the vault strip shows"
expect audio 1 "the host runs audio through the processor"
expect takes 0 "a fresh HOME has no takes"
vault=$(value vaultDir)
shot "$(printf '%02d' $n)-vault-empty"
n=$((n + 1))

# Capture: the live waveform grows; about a second of audio is recorded.
click_screen_expect "$(value vaultCapture)" capturing 1 "CAPTURE starts a capture"
expect live 1 "the waveform shows the capture live"
wait_until 'within captured 48000 100000000' 60 || fail "the capture recorded $(value captured) samples, not a second"
shot "$(printf '%02d' $n)-vault-capturing"
n=$((n + 1))

# Stop: the take is written, heads the list, is selected and loaded.
click_screen_expect "$(value vaultStop)" capturing 0 "STOP ends the capture"
expect takes 1 "the stopped capture is written as a take" 60
expect selectedRow 0 "the new take is selected"
expect live 0 "the waveform leaves the live view"
wait_until 'within loadedLength 48000 100000000' || fail "the take is not loaded (loadedLength $(value loadedLength))"
take=$(value selectedFile)
holds_frames "$take" "$(value loadedLength)" || fail "the take's WAV '$take' does not hold the loaded samples"
[ "$(dirname "$take")" = "$vault" ] || fail "the take '$take' is not in the vault folder '$vault'"
takeSeconds=$(value selectedSeconds)
shot "$(printf '%02d' $n)-vault-take-written"
n=$((n + 1))

# Audition: LOOP on, PLAY; the playhead runs; the black square stops it.
click_screen_expect "$(value vaultLoop)" looping 1 "LOOP switches looping on"
click_screen_expect "$(value vaultPlay)" auditioning 1 "PLAY starts the audition"
first=$(value auditionPosition)
wait_until '[ "$(value auditionPosition)" != "$first" ]' || fail "the audition position stays at $first"
shot "$(printf '%02d' $n)-vault-auditioning"
n=$((n + 1))
click_screen_expect "$(value vaultHalt)" auditioning 0 "the black square stops the audition"

# Trim: drag the region's start edge to a quarter of the waveform and its end edge to three quarters.
IFS=, read -r wx wy ww wh <<<"$(value waveform)"
ybar=$((wy + wh * 2 / 3))
# Drags along the waveform's lower part from one x to another until a region edge reads within lo..hi.
drag_edge() {
    local from=$1 to=$2 key=$3 lo=$4 hi=$5 attempt
    for attempt in 1 2 3; do
        [ "$attempt" -eq 1 ] || note "drag again from $from to $to: $key is '$(value "$key")'"
        drag_screen "$from" "$ybar" "$to" "$ybar"
        wait_until "within $key $lo $hi" "$click_patience" && return 0
    done
    fail "dragging from $from to $to left $key at $(value "$key"), not within $lo..$hi"
}
drag_edge $((wx + 2)) $((wx + ww / 4)) regionStart 0.23 0.27
drag_edge $((wx + ww - 3)) $((wx + ww * 3 / 4)) regionEnd 0.73 0.77
within regionStart 0.23 0.27 || fail "dragging the end edge moved the region start to $(value regionStart)"
length=$(value loadedLength)
IFS=, read -r rs re <<<"$(value auditionRegion)"
[ "$rs" -gt $((length * 22 / 100)) ] && [ "$rs" -lt $((length * 28 / 100)) ] &&
    [ "$re" -gt $((length * 72 / 100)) ] && [ "$re" -lt $((length * 78 / 100)) ] ||
    fail "the audition region $rs..$re does not follow the trim (take of $length samples)"
shot "$(printf '%02d' $n)-vault-trimmed"
n=$((n + 1))

# The trimmed region plays within its edges.
click_screen_expect "$(value vaultPlay)" auditioning 1 "PLAY starts the trimmed audition"
sleep 0.5
position=$(value auditionPosition)
[ "$position" -ge "$rs" ] && [ "$position" -le "$re" ] || fail "the audition plays at $position, outside $rs..$re"
shot "$(printf '%02d' $n)-vault-trimmed-auditioning"
n=$((n + 1))
click_screen_expect "$(value vaultHalt)" auditioning 0 "the black square stops the trimmed audition"

# Rename: a double click on the row opens the inline editor over it; the typed name and Return rename the file.
for attempt in 1 2 3; do
    [ "$attempt" -eq 1 ] || note "double-click the row again: the rename editor is not open"
    pointer_to $(value row0 | tr , " ")
    sleep 0.1
    xdotool click --repeat 2 --delay 80 1
    wait_until '[ "$(value renaming)" = 1 ]' "$click_patience" && break
done
expect renaming 1 "a double click on the take's row opens the rename editor"
xdotool type --delay 40 "Evidence 01"
expect renameText "Evidence 01" "the typed name replaces the selected name in the rename editor"
shot "$(printf '%02d' $n)-vault-renaming"
n=$((n + 1))
xdotool key Return
expect renaming 0 "Return closes the rename editor"
expect selectedName "Evidence 01" "Return renames the take"
renamed="$vault/Evidence 01.wav"
expect selectedFile "$renamed" "the take's file is renamed"
[ -f "$renamed" ] || fail "the renamed file '$renamed' is missing"
[ ! -e "$take" ] || fail "the take's old file '$take' is still there"
expect nameField "Evidence 01" "the name field shows the new name"
shot "$(printf '%02d' $n)-vault-renamed"
n=$((n + 1))

# Export: a trimmed copy is written beside the take, listed at the head and selected.
click_screen_expect "$(value vaultExport)" takes 2 "EXPORT lists the trimmed copy"
expect selectedRow 0 "the exported copy is selected"
exported=$(value selectedFile)
case "$(value selectedName)" in
"Evidence 01"?*) ;;
*) fail "the exported copy is named '$(value selectedName)', not after the take" ;;
esac
[ -f "$exported" ] && [ "$exported" != "$renamed" ] || fail "the exported file '$exported' is missing"
[ "$(dirname "$exported")" = "$vault" ] || fail "the export '$exported' is not in the vault folder"
awk -v e="$(value selectedSeconds)" -v t="$takeSeconds" 'BEGIN { exit !(e > 0.4 * t && e < 0.6 * t) }' ||
    fail "the export lasts $(value selectedSeconds) s, not half of the take's $takeSeconds s"
holds_frames "$exported" $((re - rs)) || fail "the export does not hold the $((re - rs)) frames of the region"
shot "$(printf '%02d' $n)-vault-exported"
n=$((n + 1))

# Rename from the row menu: its first entry opens the inline editor, which keeps the keyboard focus.
if open_row_menu row0; then
    click_screen_expect "$((mx + mw / 2)),$((my + 12))" renaming 1 "the row menu's Rename opens the rename editor"
    expect renameFocused 1 "the rename editor opened from the menu has the keyboard focus"
    xdotool type --delay 40 "Exhibit B"
    expect renameText "Exhibit B" "typing after the menu's Rename reaches the rename editor"
    xdotool key Return
    expect selectedName "Exhibit B" "Return renames the exported copy"
    [ -f "$vault/Exhibit B.wav" ] && [ ! -e "$exported" ] || fail "the exported copy's file was not renamed"
    exported="$vault/Exhibit B.wav"
    shot "$(printf '%02d' $n)-vault-renamed-from-menu"
    n=$((n + 1))
fi

# The name field renames the shown take on Return and then lets go of the keyboard, as the rename editor does: keys
# typed afterwards reach no field. Escape lets go of it too.
click_screen_expect "$(value vaultName)" nameFocused 1 "a click on the name field gives it the keyboard focus"
xdotool key ctrl+a
xdotool type --delay 40 "Exhibit A"
expect nameField "Exhibit A" "the typed name reaches the name field"
xdotool key Return
expect selectedName "Exhibit A" "Return in the name field renames the take"
[ -f "$vault/Exhibit A.wav" ] && [ ! -e "$exported" ] || fail "the name field's Return did not rename the file"
exported="$vault/Exhibit A.wav"
expect nameFocused 0 "Return in the name field lets go of the keyboard focus"
xdotool type --delay 40 " xy"
sleep 0.3
expect nameField "Exhibit A" "keys typed after Return in the name field reach no field"
click_screen_expect "$(value vaultName)" nameFocused 1 "a click on the name field gives it the focus again"
xdotool key End
xdotool type --delay 40 " draft"
xdotool key Escape
expect nameFocused 0 "Escape in the name field lets go of the keyboard focus"
xdotool type --delay 40 "zz"
sleep 0.3
case "$(value nameField)" in
*zz*) fail "keys typed after Escape in the name field reach it ('$(value nameField)')" ;;
esac
expect selectedName "Exhibit A" "Escape in the name field renames nothing"
shot "$(printf '%02d' $n)-vault-name-field"
n=$((n + 1))

# Select: a click on the second row loads the renamed take again, with its trim.
click_screen_expect "$(value row1)" selectedName "Evidence 01" "a click on the second row selects the renamed take"
expect loadedFile "$renamed" "the renamed take is loaded"
within regionStart 0.23 0.27 || fail "the renamed take came back without its trim (start $(value regionStart))"
shot "$(printf '%02d' $n)-vault-selected"
n=$((n + 1))

# Trash: the row menu's last entry moves the file to the freedesktop Trash; the take leaves the list.
if open_row_menu row1; then
    sleep 0.3
    shot "$(printf '%02d' $n)-vault-row-menu"
    n=$((n + 1))
    click_screen_expect "$((mx + mw / 2)),$((my + mh - 10))" takes 1 "Delete File (Move to Trash) removes the take"
    expect takeNames "$(basename "$exported" .wav)" "the exported copy stays listed"
    [ ! -e "$renamed" ] || fail "the trashed file is still in the vault folder"
    trash="$HOME/.local/share/Trash"
    [ -f "$trash/files/Evidence 01.wav" ] || fail "the trashed take is not in $trash/files"
    grep -q "^Path=.*/Evidence%2001\.wav$" "$trash/info/Evidence 01.wav.trashinfo" 2>/dev/null ||
        fail "the trashed take has no .trashinfo naming where it came from"
    [ -f "$exported" ] || fail "trashing one take touched the exported copy"
    shot "$(printf '%02d' $n)-vault-trashed"
    n=$((n + 1))
fi

click_screen "$(value vaultClose)"
expect vaultOpen 0 "the vault strip's CLOSE closes it after the take steps"
expect size "900x652" "the window shrinks back after the take steps"

# ---- A hostile captures folder: what a crash, a full disk or the user's own files leave there ----
# A FIFO named like a take, a take whose data chunk claims 0xFFFFFFF0 bytes, a take cut to half its length, a take
# with a sample rate of 0, and an edits file of 300000 nested brackets. The strip opens on it, lists what is real,
# loads only what a file holds, refuses what is no take with a message, and goes on capturing.
mkfifo "$vault/x.wav"
cp "$exported" "$vault/lying.wav"
offset=$(grep -obUa data "$vault/lying.wav" | head -1 | cut -d: -f1)
printf '\xf0\xff\xff\xff' | dd of="$vault/lying.wav" bs=1 seek=$((offset + 4)) conv=notrunc status=none
cp "$exported" "$vault/cut.wav"
truncate -s $(($(stat -c %s "$vault/cut.wav") / 2)) "$vault/cut.wav"
cp "$exported" "$vault/rate zero.wav"
offset=$(grep -obUa "fmt " "$vault/rate zero.wav" | head -1 | cut -d: -f1)
printf '\x00\x00\x00\x00' | dd of="$vault/rate zero.wav" bs=1 seek=$((offset + 12)) conv=notrunc status=none
head -c 300000 /dev/zero | tr '\0' '[' >"$vault/.sordel_edits.json"
click_expect 673 105 vaultOpen 1 "the VAULT tab opens the vault strip on the hostile folder"
expect vaultShowing 1 "the vault strip shows on the hostile folder"
expect takes 4 "the hostile folder lists its three WAV files and the take, not the FIFO"
[ -f "$vault/.sordel_edits.json.unreadable" ] || fail "the unreadable edits file was not kept aside"
for row in 0 1 2 3; do
    click_screen_expect "$(value row$row)" selectedRow "$row" "a click selects row $row of the hostile folder"
    case "$(value selectedName)" in
    "rate zero")
        expect loadedLength 0 "the rate-0 file is not loaded"
        [ -n "$(value vaultMessage)" ] || fail "selecting the rate-0 file shows no message"
        ;;
    lying | cut)
        wait_until 'within loadedLength 1 100000000' || fail "$(value selectedName) is not loaded"
        holds_frames "$vault/$(value selectedName).wav" "$(value loadedLength)" ||
            fail "$(value selectedName) loaded $(value loadedLength) samples, more than its file holds"
        ;;
    esac
done
shot "$(printf '%02d' $n)-vault-hostile-folder"
n=$((n + 1))
click_screen_expect "$(value vaultCapture)" capturing 1 "CAPTURE still works on the hostile folder"
sleep 0.5
click_screen_expect "$(value vaultStop)" capturing 0 "STOP still works on the hostile folder"
expect takes 5 "the capture on the hostile folder is written as a take" 60
expect vaultStatus READY "the strip is READY once the take is written"
click_screen "$(value vaultClose)"
expect vaultOpen 0 "the vault strip's CLOSE closes it after the hostile folder"
expect size "900x652" "the window shrinks back after the hostile folder"
rm -f "$vault/x.wav"

# ---- A long take loads on the strip's own thread while the editor answers clicks ----
# A 44.1 kHz take of 32 million frames (192 MB, sparse: no disk is spent), fitted to the host's 48 kHz as it loads.
# The strip shows the load's progress, a newer selection cancels it, and the editor answers every click meanwhile:
# the host's 50 ms timer never waits long for the message thread.
le32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
write_sparse_take() {
    local file=$1 rate=$2 frames=$3
    {
        printf 'RIFF'
        le32 $((36 + frames * 6))
        printf 'WAVEfmt '
        le32 16
        printf '\x01\x00\x02\x00'
        le32 "$rate"
        le32 $((rate * 6))
        printf '\x06\x00\x18\x00data'
        le32 $((frames * 6))
    } >"$file"
    truncate -s $((44 + frames * 6)) "$file"
}
# The row of a take by its name among the rows the state gives, or nothing.
row_of() {
    local i=0 name
    while IFS= read -r name; do
        [ "$name" = "$1" ] && [ "$i" -lt 4 ] && echo "row$i" && return 0
        i=$((i + 1))
    done < <(value takeNames | tr '|' '\n')
}
long="$vault/long take.wav"
write_sparse_take "$long" 44100 32000000
click_expect 673 105 vaultOpen 1 "the VAULT tab opens the vault strip for the long take"
wait_until '[ -n "$(row_of "long take")" ]' || fail "the long take is not listed ($(value takeNames))"
other=$(value takeNames | tr '|' '\n' | grep -vx "long take" | head -1)
echo "stallReset a" >"$command"
click_screen "$(value "$(row_of "long take")")"
expect loading 1 "selecting the long take starts loading it in the background"
click_screen_expect "$(value "$(row_of "$other")")" loadedFile "$vault/$other.wav" "a newer selection is loaded at once"
expect loading 0 "a newer selection cancels the long take's load"
click_screen "$(value "$(row_of "long take")")"
expect loading 1 "selecting the long take again loads it again"
shown=
slowest=0
while [ "$(value loading)" = 1 ]; do
    case "$(value vaultMessage)" in
    "LOADING long take.wav "*%) shown="$shown $(value loadPercent)" ;;
    *) [ "$(value loading)" = 1 ] && fail "while loading, the strip says '$(value vaultMessage)'" ;;
    esac
    # A click while the take loads: LOOP switches at once.
    was=$(value looping)
    loopAt=$(value vaultLoop)
    pointer_to "${loopAt%,*}" "${loopAt#*,}"
    start=$(date +%s%N)
    xdotool click 1
    wait_until '[ "$(value looping)" != "$was" ]' || fail "a click on LOOP while the long take loads got no answer"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -gt "$slowest" ] && slowest=$took
    sleep 0.2
done
note "the long take loaded; progress seen:$shown %; slowest click answer $slowest ms; longest tick $(value longestTickMs) ms ($(value longestRawTickMs) ms with the waits for a CPU)"
[ "$(echo "$shown" | wc -w)" -ge 2 ] || fail "the strip showed the load's progress fewer than twice ($shown)"
[ "$(echo "$shown" | tr ' ' '\n' | sort -un | wc -l)" -ge 2 ] || fail "the load's progress never moved ($shown)"
expect loadedFile "$long" "the long take is loaded"
expect loadedLength 34829931 "the long take is fitted to 48 kHz"
# The timer ticks every 50 ms: a longest gap of 150 ms means the message thread never waited more than 100 ms (the
# host leaves out the time its threads waited for a CPU on a loaded machine). The answer to a click, timed from here,
# also holds xdotool's start and this script's polling.
within longestTickMs 0 150 || fail "the message thread stalled for $(value longestTickMs) ms while the long take loaded"
[ "$slowest" -le 1000 ] || fail "a click while the long take loaded took $slowest ms to be answered"
[ "$(value looping)" = 0 ] || click_screen_expect "$(value vaultLoop)" looping 0 "LOOP switches looping off again"
shot "$(printf '%02d' $n)-vault-long-take"
n=$((n + 1))
click_screen_expect "$(value "$(row_of "$other")")" loadedFile "$vault/$other.wav" "another take replaces the long one"
rm -f "$long"

# ---- The host restarts audio during a capture: at the same rate, then at another ----
# What was captured before each restart is a take of its own and the capture goes on; every frame the host sent out
# while capturing is in exactly one take, within one 24-bit step.
echo "mark b" >"$command"
click_screen_expect "$(value vaultCapture)" capturing 1 "CAPTURE starts the capture the host restarts"
sleep 1
echo "restart 48000 c" >"$command"
expect restarts 1 "the host restarts audio at the same rate"
sleep 1
expect capturing 1 "the capture goes on after a restart at the same rate"
echo "restart 44100 d" >"$command"
expect restarts 2 "the host restarts audio at 44.1 kHz"
expect rate 44100 "the host runs at 44.1 kHz"
sleep 1
expect capturing 1 "the capture goes on after a restart at a new rate"
case "$(value vaultMessage)" in
*"THE HOST RESTARTED AUDIO"*) ;;
*) fail "after the restarts the strip says '$(value vaultMessage)'" ;;
esac
shot "$(printf '%02d' $n)-vault-restarted"
n=$((n + 1))
click_screen_expect "$(value vaultStop)" capturing 0 "STOP ends the capture the host restarted"
wait_until '[ "$(value waiting)" = 0 ] && [ "$(value vaultStatus)" = READY ]' 60 || fail "the takes are not written"
echo "verify e" >"$command"
expect verify "ok 3" "the three takes hold every captured frame once" 60 || note "verify: $(value verify)"
echo "restart 48000 f" >"$command"
expect restarts 3 "the host restarts audio at 48 kHz again"
click_screen "$(value vaultClose)"
expect vaultOpen 0 "the vault strip's CLOSE closes it after the restarts"

# The header menu is asynchronous: its result may arrive after the host has closed the editor, and must then reach
# nothing. Right-click the header, close the editor while the menu is open, then pick the menu's item.
open_menu_by "a right click on the header" right_click_screen 300,40
shot "$(printf '%02d' $n)-header-menu"
n=$((n + 1))
echo close >"$command"
expect editor closed "the host closed the editor"
pointer_to 330 52
sleep 0.2
xdotool click 1
sleep 0.5
kill -0 "$hostpid" 2>/dev/null || fail "a menu result after the editor closed brought the host down"

# The same for the preset box's list: open it, close the editor, pick a preset.
echo open >"$command"
expect editor open "the host opened a new editor"
expect size "900x652" "the new editor opens as the last one was left"
open_menu_by "a click on the preset box" click 744 48
shot "$(printf '%02d' $n)-preset-list"
n=$((n + 1))
echo close >"$command"
expect editor closed "the host closed the editor again"
pointer_to 744 110
sleep 0.2
xdotool click 1
sleep 0.5
kill -0 "$hostpid" 2>/dev/null || fail "a preset picked after the editor closed brought the host down"

# ---- A size at the scale limits, reached by dragging the resize corner past it, is the one the editor reopens at ----
# Past the smallest size in one move, past the largest in steps; each time the host closes the editor and opens a new
# one, which must come back at the size the drag left.
reopen_editor() {
    echo close >"$command"
    expect editor closed "the host closed the editor ($1)"
    echo open >"$command"
    expect editor open "the host opened a new editor ($1)"
}
echo open >"$command"
expect editor open "the host opened a new editor for the resize steps"
expect size "900x652" "the editor opens at scale 1 for the resize steps"
drag_corner_expect -600 -450 at-once "450x326" "dragging the resize corner past the smallest size stops at scale 0.5"
shot "$(printf '%02d' $n)-smallest-size"
n=$((n + 1))
reopen_editor "after the drag to the smallest size"
expect size "450x326" "the editor reopens at the smallest size the corner was dragged to"
drag_corner_expect 1700 1200 steps "1800x1304" "dragging the resize corner past the largest size stops at scale 2"
reopen_editor "after the drag to the largest size"
expect size "1800x1304" "the editor reopens at the largest size the corner was dragged to"
shot "$(printf '%02d' $n)-largest-size"
n=$((n + 1))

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
