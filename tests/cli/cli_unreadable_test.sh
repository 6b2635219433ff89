#!/usr/bin/env bash
# Folders Orvane cannot read are passed over and named, never taken for empty: an import of a card
# with an unreadable folder beside its photos copies every photo and fails naming the folder, and
# a sort with an unreadable folder in the unsorted folder sorts every file and names the folder.
# The companion runs as an ordinary user (nobody, when the test runs as root), to whom a folder
# of mode 000 is closed.
#   cli_unreadable_test.sh ORVANE_CLI
set -euo pipefail
cli=$1
root=$(mktemp -d)
trap 'chmod -R u+rwx "$root"; rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
data="$HOME/.local/share/com.Tarnwick.Orvane"
mkdir -p "$HOME" "$root/card/DCIM" "$root/card/lost+found/deep" "$root/backup"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"
as_user() {
  if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else "$@"; fi
}
# A build below a folder closed to others (root's home) is copied where that user can run it, with
# the launcher every child process starts through.
if ! as_user test -x "$cli"; then
  mkdir -p "$root/bin"
  cp "$cli" "$(dirname "$cli")/orvane-child-guard" "$root/bin/"
  cli="$root/bin/$(basename "$cli")"
fi

# Camera Acme X1 films two clock codes of device 2 (so its clock is solved) and takes three photos.
magick=$(command -v magick || command -v convert)
for second in 0 60; do
  printf '%s' "$((1709632800 + second))000-2" | qrencode -8 -s 4 -o "$root/code.png"
  "$magick" -size 320x240 xc:white "$root/code.png" -geometry +10+10 -composite "$root/card/DCIM/CODE_$second.JPG"
done
for i in 1 2 3; do "$magick" -size 16x16 xc:red "$root/card/DCIM/DSC_$i.JPG"; done
exiftool -q -overwrite_original -AllDates="2024:03:05 10:00:30" -Make=Acme -Model=X1 "$root/card/DCIM"
exiftool -AllDates="2024:03:05 10:00:00" "$root/card/DCIM/CODE_0.JPG" \
  -execute -AllDates="2024:03:05 10:01:00" "$root/card/DCIM/CODE_60.JPG" -common_args -q -overwrite_original
rm "$root/code.png"
printf 'x' > "$root/card/lost+found/deep/hidden.bin"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$root"
chmod 000 "$root/card/lost+found"

# 1. The import copies the three photos and fails naming the folder it could not read; the
# backup's ASC MHL history names it too.
if as_user "$cli" --json import --backup "$root/backup" "$root/card" > "$root/import.out" 2> "$root/import.err"; then
  failed "an import that could not read a folder succeeded"
else
  ok "an import that could not read a folder fails"
fi
copied=$(find "$data/INPUT" -type f 2>/dev/null | wc -l)
if [ "$copied" -eq 5 ]; then ok "every readable photo was copied"; else failed "copied $copied of 5 photos"; fi
if grep -q "finished with problems: 1 folder or file could not be read" "$root/import.err" &&
   grep -qF "$root/card/lost+found: not copied: Permission denied" "$root/import.err"; then
  ok "the outcome names the unreadable folder"
else
  failed "the import said: $(cat "$root/import.err")"
fi
if python3 - "$root/import.out" "$root/card/lost+found" <<'CHECK'
import json, sys
summary = json.load(open(sys.argv[1]))
assert summary["error"].startswith("finished with problems"), summary
assert any(line.startswith(sys.argv[2] + ": not copied") for line in summary["problems"]), summary
CHECK
then ok "the JSON summary lists the folder"; else failed "JSON: $(cat "$root/import.out")"; fi
if grep -qF "Not copied, so not in this generation: lost+found: Permission denied" "$root/backup/card/ascmhl/"*.mhl; then
  ok "the backup's ASC MHL history names the folder it does not hold"
else
  failed "the history: $(cat "$root/backup/card/ascmhl/"*.mhl)"
fi
if as_user "$cli" history | grep -q "lost+found"; then ok "the journal's run names the folder"; else failed "history: $(as_user "$cli" history)"; fi

# 2. A sort sorts every file it knows and names the folder of the unsorted folder it could not read.
as_user "$cli" process 2> "$root/process.err" || failed "processing: $(cat "$root/process.err")"
as_user mkdir "$data/UNSORTED/closed"
chmod 000 "$data/UNSORTED/closed"
if as_user "$cli" sort > "$root/sort.out" 2> "$root/sort.err"; then ok "the sort goes on beside an unreadable folder"; else failed "sort: $(cat "$root/sort.err")"; fi
sorted=$(find "$data/PROCESSED" -name '*.JPG' | wc -l)
if [ "$sorted" -eq 5 ]; then ok "every photo was sorted"; else failed "sorted $sorted of 5 photos"; fi
if grep -qF "$data/UNSORTED/closed: Permission denied" "$root/sort.out" "$root/sort.err"; then
  ok "the sort names the unreadable folder"
else
  failed "the sort said: $(cat "$root/sort.out" "$root/sort.err")"
fi

finish
