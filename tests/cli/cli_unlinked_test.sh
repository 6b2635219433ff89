#!/usr/bin/env bash
# A card of devices no clock link reaches yet (a recorder's broadcast WAV and a camera's still,
# processed before any card that filmed a code) is processed all the same: its files wait in the
# unsorted folder, named as not yet placed, and a later card that links the camera places it.
#   cli_unlinked_test.sh ORVANE_CLI
set -euo pipefail
cli=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
data="$HOME/.local/share/com.Tarnwick.Orvane"
mkdir -p "$HOME" "$root/first" "$root/second"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"
magick=$(command -v magick || command -v convert)

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=2:r=48000" -fflags +bitexact -write_bext 1 \
  -metadata originator=MixPre-6 -metadata originator_reference=USSDVGQ4F1A201412070809123456789 \
  -metadata origination_date=2024-03-05 -metadata origination_time=10:00:00 \
  -metadata time_reference=1728000000 "$root/first/R1.WAV"
"$magick" -size 64x48 plasma: "$root/first/A1.JPG"
exiftool -q -overwrite_original -Make=Acme -Model=X1 -DateTimeOriginal="2024:03:05 10:05:00" "$root/first/A1.JPG"

if "$cli" process --input "$root/first" 2> "$root/first.err"; then ok "a card without links is processed"; else failed "processing: $(cat "$root/first.err")"; fi
if [ "$(find "$data/UNSORTED" -type f | wc -l)" -eq 2 ]; then ok "both files wait in the unsorted folder"; else failed "unsorted: $(find "$data/UNSORTED" -type f)"; fi
if grep -qF "files of Acme-X1, MixPre-6-GQ4F1A201412 wait in the unsorted folder, not yet placed: no clock link reaches them yet" "$root/first.err"; then
  ok "the outcome names the devices not yet placed"
else
  failed "processing said: $(cat "$root/first.err")"
fi

# The camera films the phone's clock code: its files are placed, the recorder's still wait.
printf '%s' "1709633100400-2" | qrencode -8 -s 4 -o "$root/code.png"
"$magick" -size 320x240 xc:white "$root/code.png" -geometry +10+10 -composite "$root/second/A2.JPG"
exiftool -q -overwrite_original -Make=Acme -Model=X1 -DateTimeOriginal="2024:03:05 10:05:00" "$root/second/A2.JPG"
if "$cli" process --input "$root/second" 2> "$root/second.err"; then ok "the card with a code"; else failed "processing: $(cat "$root/second.err")"; fi
if grep -qF "files of MixPre-6-GQ4F1A201412 wait in the unsorted folder, not yet placed: no clock link reaches it yet" "$root/second.err"; then
  ok "the linked camera is placed, the recorder still waits"
else
  failed "processing said: $(cat "$root/second.err")"
fi
finish
