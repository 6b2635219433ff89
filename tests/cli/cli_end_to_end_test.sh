#!/usr/bin/env bash
# The whole pipeline through the headless companion on a generated shoot: import, process and
# sort, compared with the shoot's ground truth, clocks included; some folder levels off; a second
# run; bad input.
#   cli_end_to_end_test.sh ORVANE_CLI SAMPLE_SHOOT_SCRIPT
set -euo pipefail
cli=$1
sample=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME=
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"

"$sample" "$root/shoot" >/dev/null

# 1. Every option on, with a backup folder.
export HOME="$root/home1"
mkdir -p "$HOME" "$root/backup1"
data="$HOME/.local/share/com.Tarnwick.Orvane"
cp -r "$root/shoot/card" "$root/card1"
tree_of "$root/card1" > "$root/card1-tree"
"$cli" import "$root/card1" --backup "$root/backup1" --remove-originals 2>/dev/null
tree_of "$root/backup1/card1" | grep -v '^ascmhl/' > "$root/backup1-tree"
check "the backup holds the card verbatim" "$root/card1-tree" "$root/backup1-tree"
if "$cli" verify "$root/backup1" > "$root/verify1" 2>&1; then ok "the backup verifies"; else failed "$(cat "$root/verify1")"; fi
"$cli" process 2>/dev/null
snapshot() { (cd "$data" && find . -type f ! -name 'orvane.db*' -print0 | sort -z | xargs -0 sha256sum); }
snapshot > "$root/before-dry-run"
"$cli" sort --dry-run > "$root/plan.txt" 2>/dev/null
"$cli" sort --dry-run --json > "$root/plan.json" 2>/dev/null
snapshot > "$root/after-dry-run"
check "a dry run touches no file, saved value or timeline" "$root/before-dry-run" "$root/after-dry-run"
sed 's|.* -> ||; s|^'"$data/PROCESSED/"'||' "$root/plan.txt" | sort > "$root/planned1"
check "the dry run plans the ground truth" "$root/shoot/expected-tree.txt" "$root/planned1"
if grep -q '"dry_run":true' "$root/plan.json"; then ok "dry run as JSON"; else failed "$(head -c 300 "$root/plan.json")"; fi
"$cli" --json sort > "$root/sort.json" 2>/dev/null
some_file=$(head -n 1 "$root/card1-tree")
printf 'x' >> "$root/backup1/card1/$some_file"
if "$cli" verify --json "$root/backup1" > "$root/verify2" 2>/dev/null; then
  failed "a changed backup verifies"
elif grep -qF "\"changed\":[\"card1/$some_file\"]" "$root/verify2"; then
  ok "verify names the changed file"
else
  failed "verify said: $(cat "$root/verify2")"
fi
tree_of "$data/PROCESSED" > "$root/actual1"
check "default sort matches the ground truth" "$root/shoot/expected-tree.txt" "$root/actual1"
tree_of "$data/UNSORTED" > "$root/unsorted-after-sort"
"$cli" --json undo > "$root/undo.json" 2>/dev/null
if grep -q '"left":0' "$root/undo.json" && [ -z "$(tree_of "$data/PROCESSED")" ]; then ok "undo of the sort"; else failed "undo: $(cat "$root/undo.json")"; fi
if "$cli" history | grep -q "sort undone"; then ok "history shows the undone sort"; else failed "history: $("$cli" history)"; fi
"$cli" sort 2>/dev/null
tree_of "$data/PROCESSED" > "$root/resorted1"
check "sorting again after the undo gives the same tree" "$root/actual1" "$root/resorted1"
if [ -z "$(find "$root/card1" -type f)" ]; then ok "originals removed"; else failed "originals left"; fi
if grep -q '"devices_solved":4' "$root/sort.json"; then ok "four clocks solved"; else failed "$(cat "$root/sort.json")"; fi
# The clock report of the saved timeline gives back the generator's clocks, each within about two
# of the standard errors it states.
"$cli" clocks --json > "$root/clocks.json" 2>/dev/null
if python3 - "$root/shoot/clock-truth.json" "$root/clocks.json" <<'CHECK'
import json, sys
truth, report = (json.load(open(path)) for path in sys.argv[1:3])
found = {device["label"]: device for device in report["devices"]}
assert report["reference"] == truth["reference"], report["reference"]
assert len(found) == len(truth["devices"]), sorted(found)
for expected in truth["devices"]:
    device = found[expected["label"]]
    assert device["solved"], device
    offset_error = device["offset_sigma_s"] or 0.0
    drift_error = device["drift_sigma_ppm"] or 0.0
    assert (offset_error > 0) == (expected["label"] != truth["reference"]), device
    assert abs(device["offset_s"] - expected["offset_s"]) <= 2.5 * offset_error + 0.001, device
    assert abs(device["drift_ppm"] - expected["drift_ppm"]) <= 2.5 * drift_error + 0.001, device
CHECK
then ok "clock report matches the generator's clocks"; else failed "clock report: $(cat "$root/clocks.json")"; fi

# 2. A second run on one more photo: nothing is re-sorted, and the clocks learnt before still
#    date it (camera C films one more clock code 800 s into the shoot, on its own clock half an
#    hour behind; a batch needs at least one code to be processed).
magick=$(command -v magick || command -v convert)
mkdir -p "$root/card2"
printf '%s' "$((1709632800 + 800))000-2" | qrencode -8 -s 4 -o "$root/code.png"
"$magick" -size 320x240 xc:white "$root/code.png" -geometry +10+10 -composite "$root/card2/C_late.jpg"
exiftool -q -overwrite_original -Make=Cine -Model=R -DateTimeOriginal="2024:03:05 09:43:20" "$root/card2/C_late.jpg"
"$cli" import "$root/card2" 2>/dev/null
"$cli" process 2>/dev/null
"$cli" sort 2>/dev/null
tree_of "$data/PROCESSED" > "$root/actual2"
{ cat "$root/shoot/expected-tree.txt"; echo "undefined production/05-03-2024 +00_00/image/Device id - Cine-R/C_late.jpg"; } | sort > "$root/expected2"
check "a second run adds its file with the clocks of the first" "$root/expected2" "$root/actual2"

# 3. Date and device levels off, with folders given on the command line.
export HOME="$root/home3"
mkdir -p "$HOME" "$root/in3" "$root/unsorted3"
cp -r "$root/shoot/card/." "$root/in3/"
"$cli" process --input "$root/in3" --unsorted "$root/unsorted3" 2>/dev/null
"$cli" sort --unsorted "$root/unsorted3" --output "$root/out3" --no-date --no-device 2>/dev/null
tree_of "$root/out3" > "$root/actual3"
sed -e 's|/05-03-2024 +00_00||' -e 's|/Device id - [^/]*||' "$root/shoot/expected-tree.txt" | sort > "$root/expected3"
check "sort without date and device folders" "$root/expected3" "$root/actual3"

# 4. Bad input: a clear message, a non-zero status, nothing moved.
export HOME="$root/home4"
mkdir -p "$HOME" "$root/empty"
bad() {  # bad DESCRIPTION EXPECTED_MESSAGE ARGS...
  local description=$1 message=$2
  shift 2
  if "$cli" "$@" > /dev/null 2> "$root/err"; then
    failed "$description succeeded"
  elif ! grep -q -- "$message" "$root/err"; then
    failed "$description said: $(cat "$root/err")"
  else
    ok "$description"
  fi
}
bad "a new input folder has nothing to process" "no entries" process --input "$root/new/input"
if [ -d "$root/new/input" ]; then ok "a missing input folder is made with its parents"; else failed "no new input folder"; fi
printf 'a file' > "$root/plain-file"
for option in --input --unsorted; do
  bad "a file as $option" "plain-file exists but is not a folder" process "$option" "$root/plain-file"
done
bad "a file as --output" "plain-file exists but is not a folder" sort --output "$root/plain-file"
bad "an empty input folder" "no entries" process --input "$root/empty"
bad "a missing file to import" "does not exist" import "$root/no-such-card"
mkdir -p "$root/card4/inside"
printf 'clip' > "$root/card4/clip.mov"
bad "a backup inside the picked folder" "overlap; nothing was copied" import "$root/card4" --backup "$root/card4/inside"
if [ -f "$root/card4/clip.mov" ] && [ -z "$(find "$HOME" -name clip.mov)" ]; then ok "nothing copied"; else failed "clip.mov copied"; fi
bad "an unknown checksum" "hash" import "$root/card4" --hash crc32
printf 'not a picture' > "$root/empty/broken.jpg"
bad "an unusable file" "no entries" process --input "$root/empty"
if [ -f "$root/empty/broken.jpg" ]; then ok "nothing moved"; else failed "broken.jpg moved"; fi

finish
