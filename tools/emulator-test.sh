#!/usr/bin/env bash
# The emulator tier: zubo in the terminal emulators people use, each on a
# virtual X server of its own (Xvfb), with every key pressed as a real X
# key event (xdotool, through XTEST) and relayed to zubo by
# build/tests/zubo_emulator_relay, which logs what the emulator sends for
# each key and counts the pauses zubo passes. Installs what it needs from
# Debian's packages; the emulators run at once, one display each.
#
#   tools/emulator-test.sh [--update] [--only EMULATOR] [BUILD_DIR]
#
# Fails when a key that sends bytes does not pass exactly one pause, or
# ends zubo, or when a check made once per emulator fails (the sample's
# first screen, Esc, the settings, the interrupt key, a resize). Keys an
# emulator keeps for itself (it sends nothing) are listed, not failed.
# With --update it also writes what every emulator sent for every key to
# tests/emulator_keys.tsv, which the decoder's unit tests read, and, when
# every check passed, the README's screenshot, doc/xterm-customers.png.
# --only runs one emulator.
set -euo pipefail
cd "$(dirname "$0")/.."

update=false
only=
while [ $# -gt 0 ]; do
  case $1 in
    --update) update=true ;;
    --only) only=$2 && shift ;;
    *) break ;;
  esac
  shift
done
build=${1:-build}
if $update && [ -n "$only" ]; then
  echo "emulator-test.sh: --update records every emulator, not --only one" >&2
  exit 2
fi

reason="the emulator tier: a virtual X server, xdotool, the emulators, ImageMagick"
packages=(xvfb xdotool x11-utils x11-xkb-utils imagemagick xfonts-base fonts-dejavu-core
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 xterm rxvt-unicode stterm kitty alacritty zutty lxterminal
  cmake g++ pkg-config libvterm-dev)
source tools/install-missing.sh
install_missing "$reason" "${packages[@]}"

if [ ! -x "$build/tests/zubo_emulator_relay" ]; then
  cmake -S . -B "$build" -DZUBO_TESTS=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zubo zubo_emulator_relay >/dev/null

out=$build/emulators
rm -rf "$out"
mkdir -p "$out"
relay=$PWD/$build/tests/zubo_emulator_relay
zubo=$PWD/$build/zubo
title="zubo-emulators"

# Every process this script starts in the background, ended on the way out.
# They read nothing: CI runs this with no standard input.
started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; wait' EXIT

# A display number that no X server holds.
next_display=90
free_display() {
  while [ -e "/tmp/.X$next_display-lock" ] || [ -e "/tmp/.X11-unix/X$next_display" ]; do
    next_display=$((next_display + 1))
  done
  display=$next_display
  next_display=$((next_display + 1))
}

# Each emulator runs with its own defaults, but for the keys that would
# take the keyboard from zubo for the rest of the run: they open windows,
# menus or modes. The emulator still keeps them (sends nothing for them),
# as it would by default, except where its own settings offer to pass
# them on instead.
# lxterminal's F10 and Alt with a letter open its menus; its preferences
# give them to the program.
mkdir -p "$out/config/lxterminal"
printf '[general]\ndisablef10=true\ndisablealt=true\n' >"$out/config/lxterminal/lxterminal.conf"
# alacritty's Ctrl+Shift+Space is its vi mode.
printf 'key_bindings:\n  - { key: Space, mods: Control|Shift, action: None }\n' >"$out/alacritty.yml"
# kitty's new window, its documentation, its configuration in an editor
# and its window choosers. (rxvt-unicode's Alt+s, its scrollback search,
# is turned off below, and goes to zubo.)
kitty_kept=()
for key in enter f1 f2 f6 f7 f8 f10 f11; do kitty_kept+=(-o "map ctrl+shift+$key discard_event"); done

# The command line of each emulator at COLSxROWS running the relay.
emulator_command() {
  local name=$1 cols=$2 rows=$3
  shift 3
  case $name in
    xterm) command=(xterm -title "$title" -geometry "${cols}x$rows" -fa 'DejaVu Sans Mono' -fs 11 -e "$@") ;;
    rxvt-unicode) command=(urxvt -pe -searchable-scrollback -title "$title" -geometry "${cols}x$rows" -e "$@") ;;
    st) command=(stterm -t "$title" -g "${cols}x$rows" -e "$@") ;;
    kitty)
      command=(kitty --config NONE "${kitty_kept[@]}" -o remember_window_size=no -o "initial_window_width=${cols}c"
        -o "initial_window_height=${rows}c" --title "$title" "$@")
      ;;
    alacritty)
      command=(alacritty --config-file "$out/alacritty.yml" --title "$title"
        -o "window.dimensions.columns=$cols" -o "window.dimensions.lines=$rows" -e "$@")
      ;;
    zutty) command=(zutty -title "$title" -geometry "${cols}x$rows" -e "$@") ;;
    lxterminal)
      # lxterminal takes the command as one string, and splits it as a shell would.
      command=(env "XDG_CONFIG_HOME=$PWD/$out/config" lxterminal "--title=$title" "--geometry=${cols}x$rows"
        -e "$(printf '%q ' "$@")")
      ;;
    *) return 1 ;;
  esac
}

# Starts one emulator on a display of its own; its report is
# $out/NAME-COLSxROWS.tsv.
run_emulator() {
  local name=$1 cols=$2 rows=$3 screenshot=${4:-}
  [ -z "$only" ] || [ "$only" = "$name" ] || return 0
  local instance=$name-${cols}x$rows
  free_display
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$out/$instance.xvfb.log" 2>&1 &
  started+=("$!")
  local tries=0
  until DISPLAY=:$display xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "Xvfb :$display did not start" >&2; return 1; }
    sleep 0.1
  done
  local relay_args=("$relay" --zubo "$zubo" --title "$title" --readme README.md --report "$out/$instance.tsv")
  [ -z "$screenshot" ] || relay_args+=(--screenshot "$screenshot")
  emulator_command "$name" "$cols" "$rows" "${relay_args[@]}"
  DISPLAY=:$display LIBGL_ALWAYS_SOFTWARE=1 timeout 420 "${command[@]}" </dev/null >"$out/$instance.log" 2>&1 &
  started+=("$!")
  runs+=("$instance")
  waits+=("$!")
}

runs=()
waits=()
start=$(date +%s)
run_emulator xterm 80 25 "$PWD/$out/xterm-customers.png"
run_emulator xterm 40 25
for name in rxvt-unicode st kitty alacritty zutty lxterminal; do run_emulator "$name" 80 25; done
for pid in "${waits[@]}"; do wait "$pid" || true; done
echo "== the emulators ran for $(($(date +%s) - start)) s"

failed=0
for run in "${runs[@]}"; do
  report=$out/$run.tsv
  if [ ! -s "$report" ] || [ "$(tail -n 1 "$report")" != "done" ]; then
    echo "$run: FAILED, the relay did not finish (see $out/$run.log)"
    failed=1
    continue
  fi
  passed=$(awk -F'\t' '$5 == "pass" || $3 == "pass"' "$report" | wc -l)
  kept=$(awk -F'\t' '$5 == "kept" {printf "%s%s", sep, ($1 == "keys" ? "" : $1 ":") $2; sep=" "}' "$report")
  echo "$run: $passed passed; kept by the emulator: ${kept:-none}"
  if grep -q 'FAIL' "$report"; then
    grep 'FAIL' "$report" | sed "s/^/$run: /"
    failed=1
  fi
done

if $update; then
  {
    printf '# What each emulator sends for each key, recorded by tools/emulator-test.sh --update:\n'
    printf '# emulator, the mode (keys; keypad with Num Lock off then on; application: after\n'
    printf '# ESC [ ? 1 h and ESC =; text typed), the key as xdotool names it, the bytes in hex\n'
    printf '# ("-": the emulator keeps the key for itself).\n'
    for run in "${runs[@]}"; do
      case $run in *-80x25) ;; *) continue ;; esac
      awk -F'\t' -v emulator="${run%-80x25}" 'NF == 5 {print emulator "\t" $1 "\t" $2 "\t" $3}' "$out/$run.tsv"
    done
  } >tests/emulator_keys.tsv
  echo "== wrote tests/emulator_keys.tsv"
  # The picture only from a run whose every check passed, xterm's
  # sample screen among them.
  if [ $failed -eq 0 ]; then
    cp "$out/xterm-customers.png" doc/xterm-customers.png
    echo "== wrote doc/xterm-customers.png"
  fi
fi
exit $failed
