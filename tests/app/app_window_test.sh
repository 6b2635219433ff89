#!/usr/bin/env bash
# Starts the real application in a virtual display with a home folder of its own and checks what a
# user would see first: the window appears, the working folders and their saved-value files are
# created, and a file dropped into the input folder reaches new_files.json through the periodic scan.
#   tests/app_window_test.sh <path of the orvane executable>
# Exits 77 (skipped) where xvfb-run is missing.
set -euo pipefail
app=$1

readonly display_taken=75
if [ -z "${ORVANE_IN_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: skipped"
    exit 77
  fi
  # Two xvfb-run -a started at once can pick the same display number; the loser gets another go.
  for attempt in 1 2 3; do
    status=0
    ORVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$app" || status=$?
    [ "$status" -eq "$display_taken" ] || exit "$status"
    echo "the virtual display was taken (attempt $attempt)"
  done
  echo "FAILED: no virtual display the application could use in 3 attempts" >&2
  exit 1
fi
xdotool getdisplaygeometry >/dev/null 2>&1 || exit "$display_taken"

home=$(mktemp -d)
app_errors=$(mktemp)
pid=
# The application ends by the signal: its exit status is not the test's.
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$home" "$app_errors"
}
trap cleanup EXIT

fail() {
  cat "$app_errors" >&2
  echo "FAILED: $*" >&2
  exit 1
}

# A display that refuses the application although it answered the check above (seen once, with the
# whole suite running) fails the display, not the application: another go, as for a display taken.
application_ended() {
  if grep -q "Failed to open display" "$app_errors"; then
    cat "$app_errors" >&2
    exit "$display_taken"
  fi
  fail "the application ended while waiting for $1"
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds, as long as the application runs.
wait_for() {
  local limit=$1 what=$2
  local deadline=$((SECONDS + limit))
  shift 2
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || application_ended "$what"
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within $limit s"
    sleep 0.1
  done
}

env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" "$app" 2>"$app_errors" &
pid=$!
data=$home/.local/share/com.Tarnwick.Orvane

wait_for 30 "window titled \"Orvane File Sorter\"" xdotool search --name '^Orvane File Sorter$'
echo "window is shown"

wait_for 10 "scan of the input folder" test -f "$data/new_files.json"
for folder in INPUT UNSORTED PROCESSED; do
  [ -d "$data/$folder" ] || fail "no folder $data/$folder"
done
for value in input_folder:INPUT unsorted_folder:UNSORTED output_folder:PROCESSED; do
  file=$data/${value%%:*}.json
  [ -f "$file" ] || fail "no $file"
  [ "$(cat "$file")" = "\"$data/${value#*:}\"" ] || fail "$file holds $(cat "$file")"
done
echo "working folders and their saved values are in place"

# The periodic scan runs every 5 s; a little more leaves room for a busy machine.
echo "clip" >"$data/INPUT/clip.mov"
dropped=$SECONDS
wait_for 8 "clip.mov in new_files.json" grep -q "$data/INPUT/clip.mov" "$data/new_files.json"
echo "the dropped file was listed after about $((SECONDS - dropped)) s"

kill -0 "$pid" || fail "the application ended"
echo "PASSED"
