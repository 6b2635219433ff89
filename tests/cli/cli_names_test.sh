#!/usr/bin/env bash
# Names a file system would refuse or misread: a scene named with 100 CJK characters (300 bytes,
# beyond the 255 a folder name may have) and a camera whose identity is all digits go through
# processing and the sort; the cut is named, the camera stays a camera. A damaged project database
# on the way is kept aside and named.
#   cli_names_test.sh ORVANE_CLI
set -euo pipefail
cli=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
data="$HOME/.local/share/com.Tarnwick.Orvane"
mkdir -p "$HOME" "$root/card"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"

# Camera "1234" films two clock codes of the slate, device 2, which announces the scene first.
scene=$(python3 -c 'print("\u5834" * 100)')
start=1709632800
magick=$(command -v magick || command -v convert)
for second in 0 60; do
  printf '%s' "$((start + second))000-2" | qrencode -8 -s 4 -o "$root/code.png"
  "$magick" -size 320x240 xc:white "$root/code.png" -geometry +10+10 -composite "$root/card/CODE_$second.JPG"
done
"$magick" -size 16x16 xc:red "$root/card/DSC_1.JPG"
exiftool -AllDates="2024:03:05 10:00:00" "$root/card/CODE_0.JPG" -execute -AllDates="2024:03:05 10:01:00" "$root/card/CODE_60.JPG" \
  -execute -AllDates="2024:03:05 10:00:20" "$root/card/DSC_1.JPG" -common_args -q -overwrite_original -Model=1234
printf '2,%s,enableSceneName,true\n2,%s,sceneName,%s\n' "$((start - 10))000" "$((start - 10))000" "$scene" > "$root/card/slate.txt"

# A damaged project database is kept aside, a new one started, and the companion names both.
mkdir -p "$data"
head -c 4096 /dev/zero | tr '\0' 'x' > "$data/orvane.db"
if "$cli" process --input "$root/card" 2> "$root/process.err"; then ok "processing"; else failed "processing: $(cat "$root/process.err")"; fi
if grep -qF "the project database was damaged: it is kept as $data/orvane.db.damaged-" "$root/process.err" &&
   grep -qF "starts anew in $data/orvane.db" "$root/process.err"; then
  ok "a damaged project database is named with its new one"
else
  failed "processing said: $(cat "$root/process.err")"
fi
if find "$data/UNSORTED" -name 'CAMERA_ID1234TIMESTAMP*-DSC_1.JPG' | grep -q .; then
  ok "the camera's processed name keeps it a camera"
else
  failed "unsorted: $(find "$data/UNSORTED" -type f)"
fi
if "$cli" sort 2> "$root/sort.err"; then ok "the sort"; else failed "sort: $(cat "$root/sort.err")"; fi
photo=$(find "$data/PROCESSED" -name DSC_1.JPG)
scene_folder=$(basename "$(dirname "$(dirname "$photo")")")
device_folder=$(basename "$(dirname "$photo")")
if [ -n "$photo" ] && [ "${#scene_folder}" -gt 0 ] && [ "$(printf '%s' "$scene_folder" | wc -c)" -le 255 ] &&
   [[ "$scene_folder" == "001 Scene - "* ]] && [[ "$scene" == "${scene_folder#001 Scene - }"* ]]; then
  ok "the scene folder is cut to 255 bytes on a character boundary"
else
  failed "sorted: $(find "$data/PROCESSED" -type f)"
fi
if [ "$device_folder" = "Device id - 1234" ]; then ok "the camera's folder"; else failed "device folder: $device_folder"; fi
if grep -qF "folder names cut to 255 bytes" "$root/sort.err"; then ok "the cut is named"; else failed "the sort said: $(cat "$root/sort.err")"; fi

finish
