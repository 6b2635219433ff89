#!/usr/bin/env bash
# Companion files through the headless companion: the dry run lists them with their media file,
# the sort puts them next to it under their own names, an undo brings them back and the same sort
# gives the same tree.
#   cli_companions_test.sh ORVANE_CLI
set -euo pipefail
cli=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
data="$HOME/.local/share/com.Tarnwick.Orvane"
mkdir -p "$HOME" "$root/card"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"

# Camera Acme X1 films two clock codes of device 2 (so its clock is solved), a clip with its Sony
# metadata and a photo with its XMP sidecar; the companion files hold text no tool could date.
magick=$(command -v magick || command -v convert)
for second in 0 60; do
  printf '%s' "$((1709632800 + second))000-2" | qrencode -8 -s 4 -o "$root/code.png"
  "$magick" -size 320x240 xc:white "$root/code.png" -geometry +10+10 -composite "$root/card/CODE_$second.JPG"
done
ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x36:d=0.2 -c:v libx264 -pix_fmt yuv420p "$root/card/C0001.MP4"
"$magick" -size 16x16 xc:red "$root/card/DSC_1.JPG"
printf 'no media\n' > "$root/card/C0001M01.XML"
printf 'no media\n' > "$root/card/DSC_1.JPG.xmp"
exiftool -AllDates="2024:03:05 10:00:00" "$root/card/CODE_0.JPG" -execute -AllDates="2024:03:05 10:01:00" "$root/card/CODE_60.JPG" \
  -execute -AllDates="2024:03:05 10:00:10" "$root/card/C0001.MP4" -execute -AllDates="2024:03:05 10:00:20" "$root/card/DSC_1.JPG" \
  -common_args -q -overwrite_original -Make=Acme -Model=X1
day="undefined production/05-03-2024 +00_00"
printf '%s\n' "$day/image/Device id - Acme-X1/CODE_0.JPG" "$day/image/Device id - Acme-X1/CODE_60.JPG" \
  "$day/image/Device id - Acme-X1/DSC_1.JPG" "$day/image/Device id - Acme-X1/DSC_1.JPG.xmp" \
  "$day/video/Device id - Acme-X1/C0001.MP4" "$day/video/Device id - Acme-X1/C0001M01.XML" | sort > "$root/expected"

"$cli" process --input "$root/card" 2>/dev/null
if [ -z "$(find "$root/card" -type f)" ]; then ok "the groups left the input folder"; else failed "left: $(ls "$root/card")"; fi
"$cli" sort --dry-run > "$root/plan.txt" 2>/dev/null
sed 's|.* -> ||; s|^'"$data/PROCESSED/"'||' "$root/plan.txt" | sort > "$root/planned"
check "the dry run plans the companion files next to their media" "$root/expected" "$root/planned"
"$cli" sort --dry-run --json > "$root/plan.json" 2>/dev/null
if python3 - "$root/plan.json" <<'CHECK'
import json, os, sys
moves = json.load(open(sys.argv[1]))["moves"]
by_source = {move["source"]: move for move in moves}
companions = {os.path.basename(move["destination"]): move for move in moves if "companion_of" in move}
assert sorted(companions) == ["C0001M01.XML", "DSC_1.JPG.xmp"], sorted(companions)
for name, move in companions.items():
    media = by_source[move["companion_of"]]
    assert os.path.dirname(media["destination"]) == os.path.dirname(move["destination"]), move
    assert move["source"].endswith("-" + name) and media["source"].startswith(move["source"][: -len(name)]), move
CHECK
then ok "the JSON dry run names each companion file's media file"; else failed "$(cat "$root/plan.json")"; fi

tree_of "$data/UNSORTED" > "$root/unsorted-before"
"$cli" sort 2>/dev/null
tree_of "$data/PROCESSED" > "$root/sorted"
check "the sort puts the companion files next to their media" "$root/expected" "$root/sorted"
"$cli" --json undo > "$root/undo.json" 2>/dev/null
tree_of "$data/UNSORTED" > "$root/unsorted-after-undo"
if grep -q '"moved_back":6,.*"left":0' "$root/undo.json"; then ok "undo moves all six back"; else failed "undo: $(cat "$root/undo.json")"; fi
check "undo brings the companion files back under their processed names" "$root/unsorted-before" "$root/unsorted-after-undo"
"$cli" sort 2>/dev/null
tree_of "$data/PROCESSED" > "$root/resorted"
check "sorting again gives the same tree" "$root/sorted" "$root/resorted"

finish
