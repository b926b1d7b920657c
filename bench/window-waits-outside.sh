#!/usr/bin/env bash
# How long the viewer's window goes without answering on each road a user takes, measured from
# outside the program: the release viewer runs on an Xvfb screen of its own under openbox, its
# roads are taken by real keys and mouse with xdotool, and stallmeter.py pings the main window
# every 10 ms meanwhile. Prints one row per road: the median over RUNS of the longest wait, and
# of the number of waits over 100 ms.
#
#   bench/window-waits-outside.sh [VIEWER] INPUTS-FOLDER
#
# VIEWER (or ORBIPIX=) is the release viewer binary; INPUTS-FOLDER is where the inputs are made
# once and kept (QUICK=1 makes a smaller set in a folder of its own beside them). Environment:
#   ORBIPIX=     the viewer, when not given as an argument
#   SHARED=      the folder of stallmeter.py (default: ../shared/bench from the project root)
#   WAITS_DISPLAY=  the X display to start Xvfb on (default :111)
#   RUNS=        runs of each road (default 3)
#   QUICK=1      smaller inputs: fewer photos, a smaller archive, TIFF and big file
#   ROADS=       a space-separated subset of the roads (default: all of them: fullscreen settings
#                archive tiffpages right150 slideshow slideshow-random copy scanner); none: only
#                make the inputs
# Each run of a road starts a fresh viewer with a fresh HOME; every process the script starts is
# ended by its id when it ends.
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
viewer=${ORBIPIX:-}
if [[ $# -ge 2 ]]; then
    viewer=$1
    shift
fi
inputs=${1:-}
if [[ -z "$viewer" || -z "$inputs" ]]; then
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
viewer=$(realpath "$viewer")
[[ -x "$viewer" ]] || { echo "no viewer at $viewer" >&2; exit 2; }
shared=${SHARED:-$root/../shared/bench}
meter=$(realpath "$shared")/stallmeter.py
[[ -f "$meter" ]] || { echo "no stallmeter.py in $shared" >&2; exit 2; }
disp=${WAITS_DISPLAY:-:111}
runs=${RUNS:-3}
quick=${QUICK:-0}
all_roads="fullscreen settings archive tiffpages right150 slideshow slideshow-random copy scanner"
roads=${ROADS:-$all_roads}
for road in $roads; do
    [[ "$road" == none ]] || grep -qw -- "$road" <<< "$all_roads" ||
        { echo "no road $road (roads: $all_roads)" >&2; exit 2; }
done
for tool in Xvfb openbox xdotool convert tiffcp tar truncate /usr/bin/python3; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/debian-packages.txt)" >&2; exit 2; }
done

# --- inputs -------------------------------------------------------------------------------------
if [[ "$quick" == 1 ]]; then
    inputs=$inputs/quick photos=4 archive_mb=30 tiff_w=4000 tiff_h=3000 big_mb=100
else
    photos=12 archive_mb=150 tiff_w=8000 tiff_h=6000 big_mb=500
fi
mkdir -p "$inputs"
inputs=$(realpath "$inputs")

# A photo-like picture (a gradient with grain, or with a fine tiled texture when GRAIN=0, a block
# of its own colour in the middle), different for each index so that a step shows a change.
make_photo() { # OUT INDEX WIDTH HEIGHT [CONVERT OPTIONS...]
    local hue=$(( ($2 * 47) % 360 )) grain=()
    if [[ "${GRAIN:-1}" == 0 ]]; then
        grain=('(' -size "$3x$4" pattern:hexagons ')' -compose multiply -composite)
    else
        grain=(-attenuate 0.4 +noise Gaussian)
    fi
    convert -size "$3x$4" "gradient:hsl($hue,60%,30%)-hsl($(( (hue + 120) % 360 )),70%,70%)" \
        "${grain[@]}" -fill "hsl($(( (hue + 200) % 360 )),90%,50%)" \
        -draw "rectangle $(( $3 * 3 / 8 )),$(( $4 * 3 / 8 )) $(( $3 * 5 / 8 )),$(( $4 * 5 / 8 ))" \
        -depth 8 "${@:5}" "$1"
}

make_inputs() {
    local i total=0 n=0 f
    mkdir -p "$inputs/photos" "$inputs/tiff" "$inputs/big"
    for (( i = 0; i < photos; ++i )); do
        f=$(printf '%s/photos/IMG_%02d.jpg' "$inputs" "$i")
        [[ -s "$f" ]] || make_photo "$f" "$i" 6000 4000 -quality 90 || return 1
    done
    if [[ ! -s "$inputs/photos.tar.gz" ]]; then
        local members
        members=$(mktemp -d "$inputs/members.XXXXXX")
        # JPEG hardly shrinks in gzip: copies of the photos up to the archive's size.
        while (( total < archive_mb * 1048576 )); do
            f=$(printf '%s/photos/IMG_%02d.jpg' "$inputs" $(( n % photos )))
            cp "$f" "$(printf '%s/P%04d.jpg' "$members" "$n")" || return 1
            total=$(( total + $(stat -c %s "$f") ))
            n=$(( n + 1 ))
        done
        tar -czf "$inputs/photos.tar.gz.part" -C "$members" . && mv "$inputs/photos.tar.gz.part" "$inputs/photos.tar.gz"
        rm -rf "$members"
    fi
    if [[ ! -s "$inputs/tiff/pages.tif" ]]; then
        # Grain would make LZW grow the pages past their raw size: smooth pages, one at a time.
        local pages=()
        for i in 0 1 2; do
            GRAIN=0 make_photo "$inputs/tiff/page$i.tif" "$i" "$tiff_w" "$tiff_h" -compress LZW || return 1
            pages+=("$inputs/tiff/page$i.tif")
        done
        tiffcp "${pages[@]}" "$inputs/tiff/pages.tif.part" && mv "$inputs/tiff/pages.tif.part" "$inputs/tiff/pages.tif"
        rm -f "${pages[@]}"
    fi
    # The big file: a photo with zeros after its end, which the decoder does not read.
    if [[ "$(stat -c %s "$inputs/big/large.jpg" 2>/dev/null)" != $(( big_mb * 1048576 )) ]]; then
        cp "$inputs/photos/IMG_00.jpg" "$inputs/big/large.jpg" &&
            truncate -s $(( big_mb * 1048576 )) "$inputs/big/large.jpg"
    fi
}
echo "inputs in $inputs" >&2
make_inputs || { echo "cannot make the inputs" >&2; exit 1; }
[[ "$roads" == none ]] && exit 0

# --- the screen -----------------------------------------------------------------------------------
work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for (( p = ${#pids[@]} - 1; p >= 0; --p )); do
        kill "${pids[p]}" 2> /dev/null
    done
    for p in "${pids[@]}"; do
        wait "$p" 2> /dev/null
    done
    rm -rf "$work" /dev/shm/orbipix-waits-outside.$$
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
export DISPLAY=$disp
for (( i = 0; i < 100; ++i )); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && break
    sleep 0.1
done
# A screen of someone else's on the display would answer too: ours must be the one running.
if ! kill -0 "$xvfb" 2> /dev/null || ! xdotool getdisplaygeometry > /dev/null 2>&1; then
    echo "Xvfb did not start on $disp (is the display in use?)" >&2
    exit 1
fi
HOME=$work openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The scanner library's test device as the only scanner.
mkdir -p "$work/sane"
printf 'test\n' > "$work/sane/dll.conf"
printf 'number_of_devices 1\nmode Color\ndepth 8\nresolution 300\n' > "$work/sane/test.conf"

# --- one run of a road ----------------------------------------------------------------------------
vpid=
start_viewer() { # PATH...
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
        XDG_DATA_HOME=$home/.local/share SANE_CONFIG_DIR=$work/sane \
        "$viewer" "$@" > "$home/viewer.log" 2>&1 &
    vpid=$!
    pids+=("$vpid")
}
stop_viewer() {
    [[ -n "$vpid" ]] || return
    kill "$vpid" 2> /dev/null
    local i
    for (( i = 0; i < 100; ++i )); do
        kill -0 "$vpid" 2> /dev/null || break
        sleep 0.1
    done
    kill -9 "$vpid" 2> /dev/null
    wait "$vpid" 2> /dev/null
    vpid=
}
# The viewer's main window (the first visible one of its process).
main_window() {
    local i w
    for (( i = 0; i < 300; ++i )); do
        w=$(xdotool search --onlyvisible --pid "$vpid" 2> /dev/null | head -1)
        [[ -n "$w" ]] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
caption() { xdotool getwindowname "$win" 2> /dev/null; }
# Waits up to SECONDS for a caption of the main window matching PATTERN.
wait_caption() { # PATTERN SECONDS
    local end=$(( SECONDS + $2 ))
    until caption | grep -q -- "$1"; do
        (( SECONDS < end )) || return 1
        sleep 0.05
    done
}
# Waits up to SECONDS for a visible window of the viewer whose name matches PATTERN.
wait_window() { # PATTERN SECONDS
    local end=$(( SECONDS + $2 )) w
    while (( SECONDS < end )); do
        w=$(xdotool search --all --onlyvisible --pid "$vpid" --name "$1" 2> /dev/null | head -1)
        [[ -n "$w" ]] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
wait_gone() { # WINDOW SECONDS
    local end=$(( SECONDS + $2 ))
    while (( SECONDS < end )); do
        xdotool getwindowname "$1" > /dev/null 2>&1 || return 0
        [[ -n "$(xdotool search --onlyvisible --pid "$vpid" 2> /dev/null | grep -x "$1")" ]] || return 0
        sleep 0.05
    done
    return 1
}
key() { xdotool key --clearmodifiers "$@"; }
mpid=
start_meter() {
    rm -f "$work/stop" "$work/meter.out"
    sleep 0.1
    /usr/bin/python3 "$meter" "$win" "$work/stop" 600 > "$work/meter.out" 2>&1 &
    mpid=$!
    pids+=("$mpid")
    sleep 0.2
}
stop_meter() {
    touch "$work/stop"
    wait "$mpid" 2> /dev/null
}
# The viewer shown on PATH, out of full screen (it opens full screen on a path, with no file name
# in its caption; Enter leaves), its picture decoded and its folder read.
open_windowed() { # PATH CAPTION-PATTERN
    start_viewer "$1" || return 1
    win=$(main_window) || return 1
    sleep 3
    key Return
    sleep 1
    win=$(main_window) || return 1
    wait_caption "$2" 60 || return 1
    sleep 2
}

road_fullscreen() {
    start_viewer "$inputs/photos/IMG_00.jpg"
    win=$(main_window) || return 1
    start_meter
    sleep 3
    # Leaving full screen shows another window: the meter follows it.
    stop_meter
    mv "$work/meter.out" "$work/meter.prior"
    key Return
    sleep 0.3
    win=$(main_window) || return 1
    start_meter
    wait_caption IMG_00 60 || return 1
    sleep 1
}
road_settings() {
    open_windowed "$inputs/photos/IMG_00.jpg" IMG_00 || return 1
    start_meter
    key F12
    local s
    s=$(wait_window '^Settings$' 60) || return 1
    sleep 4 # the associations fill their page
    xdotool windowactivate --sync "$s" 2> /dev/null
    key Return
    wait_gone "$s" 60 || return 1
    sleep 2
}
road_archive() {
    open_windowed "$inputs/photos/IMG_00.jpg" IMG_00 || return 1
    start_meter
    key ctrl+o
    local d
    d=$(wait_window 'Open' 30) || return 1
    sleep 1
    xdotool windowactivate --sync "$d" 2> /dev/null
    xdotool type --delay 2 "$inputs/photos.tar.gz"
    key Return
    wait_caption 'photos.tar.gz' 120 || return 1
    sleep 5 # its first photo and thumbnails
}
road_tiffpages() {
    open_windowed "$inputs/tiff/pages.tif" pages.tif || return 1
    start_meter
    local k
    for k in Next Next Prior Prior; do
        key "$k"
        sleep 3
    done
}
road_right150() {
    open_windowed "$inputs/photos/IMG_00.jpg" IMG_00 || return 1
    start_meter
    local i last
    for (( i = 1; i < photos; ++i )); do
        key Right
        sleep 0.15
    done
    last=$(printf 'IMG_%02d' $(( photos - 1 )))
    wait_caption "$last" 60 || return 1
    sleep 2
}
slide_show() { # RANDOM(0/1)
    open_windowed "$inputs/photos/IMG_00.jpg" IMG_00 || return 1
    start_meter
    key s
    local d
    d=$(wait_window 'Slide Show Options' 30) || return 1
    sleep 0.5
    xdotool windowactivate --sync "$d" 2> /dev/null
    # The focus starts on Auto Play (ticked by default); then come its seconds, Random and Loop
    # (looping, so that Esc ends the show and not the viewer).
    key Tab ctrl+a
    xdotool type 1
    key Tab
    [[ "$1" == 1 ]] && key space
    key Tab space Return
    sleep $(( photos + 3 ))
    key Escape
    sleep 2
}
road_slideshow() { slide_show 0; }
road_slideshow-random() { slide_show 1; }
road_copy() {
    local target=/dev/shm/orbipix-waits-outside.$$
    rm -rf "$target"
    mkdir -p "$target"
    open_windowed "$inputs/big/large.jpg" large.jpg || return 1
    start_meter
    key c
    local d end
    d=$(wait_window 'to Folder$' 30) || return 1
    sleep 0.5
    xdotool windowactivate --sync "$d" 2> /dev/null
    key ctrl+a
    xdotool type --delay 2 "$target"
    # Enter closes the folder box's completion list; then its Copy button, if Enter did not copy.
    key Return
    sleep 0.5
    [[ -n "$(xdotool search --all --onlyvisible --pid "$vpid" --name 'to Folder$' 2> /dev/null)" ]] && key alt+c
    end=$(( SECONDS + 180 ))
    until [[ "$(stat -c %s "$target/large.jpg" 2> /dev/null)" == "$(stat -c %s "$inputs/big/large.jpg")" ]]; do
        (( SECONDS < end )) || { rm -rf "$target"; return 1; }
        sleep 0.1
    done
    sleep 2
    rm -rf "$target"
}
road_scanner() {
    open_windowed "$inputs/photos/IMG_00.jpg" IMG_00 || return 1
    start_meter
    # File menu, its next-to-last item (Acquire Images from Scanner; Exit is the last).
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove --window "$win" 20 10 click 1
    sleep 0.5
    key Up Up Return
    local b o
    b=$(wait_window 'Acquire Images from Scanner' 60) || return 1
    sleep 5 # the scanner list comes in
    # Its Scan button (the board opens maximised on the screen), then Scan in the options window.
    eval "$(xdotool getwindowgeometry --shell "$b")"
    xdotool mousemove $(( WIDTH - 120 )) 441 sleep 0.2 click 1
    o=$(wait_window '^Scanner$' 30) || return 1
    sleep 0.5
    xdotool windowactivate --sync "$o" 2> /dev/null
    key Return
    win=$b wait_caption '1 image' 120 || return 1
    sleep 2
}

declare -A longest over
for road in $roads; do
    for (( run = 1; run <= runs; ++run )); do
        win='' mpid=''
        rm -f "$work/meter.prior"
        if "road_$road" && [[ -n "$mpid" ]]; then
            stop_meter
            read -r ms _ waits < "$work/meter.out"
            if [[ -f "$work/meter.prior" ]]; then
                read -r ms2 _ waits2 < "$work/meter.prior"
                (( ms2 > ms )) && ms=$ms2
                waits="$waits2 ${waits:-}"
            fi
            longest[$road]+="$ms "
            over[$road]+="$(wc -w <<< "${waits:-}") "
            waits=$(echo ${waits:-})
            echo "$road run $run: longest ${ms} ms, over 100 ms: ${waits:-none}" >&2
        else
            [[ -n "$mpid" ]] && stop_meter
            longest[$road]+="failed "
            echo "$road run $run: the road could not be taken (caption: $(caption))" >&2
        fi
        stop_viewer
    done
done

median() { tr ' ' '\n' | grep -E '^[0-9]+$' | sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}'; }
printf '\n%-18s %16s %16s   %s\n' road "longest wait ms" "waits >100 ms" "runs (longest ms)"
for road in $roads; do
    printf '%-18s %16s %16s   %s\n' "$road" "$(median <<< "${longest[$road]}")" \
        "$(median <<< "${over[$road]:-}")" "${longest[$road]}"
done
printf '(median of %s runs; load average %s)\n' "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
