#!/usr/bin/env bash
# Whether a card may be formatted, through the headless companion: a card imported with two
# backups, processed and sorted, is safe to format; a sorted file removed, a backup's file
# damaged, a file added to the card and a backup folder out of reach each make it not safe, named.
# The card imported again copies nothing, and the check never writes to the card.
#   safe_to_format_test.sh ORVANE_CLI SAMPLE_SHOOT_SCRIPT
set -euo pipefail
cli=$1
sample=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
mkdir -p "$HOME" "$root/b1" "$root/b2"
data="$HOME/.local/share/com.Tarnwick.Orvane"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"

"$sample" "$root/shoot" >/dev/null
card="$root/A001"
cp -rp "$root/shoot/card" "$card"
# The card as the check must leave it: every file's bytes, size and modification time.
card_state() { (cd "$card" && find . -type f -print0 | sort -z | xargs -0 stat -c '%n %s %Y' && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
card_state > "$root/card-before"

"$cli" import "$card" --backup "$root/b1" --backup "$root/b2" 2>/dev/null
"$cli" process 2>/dev/null
"$cli" sort 2>/dev/null
tree_of "$data/PROCESSED" > "$root/sorted-once"

# expect_check NAME STATUS TEXT: the check's exit status and a line its answer must hold.
expect_check() {
  local status=0
  "$cli" safe-to-format "$card" > "$root/answer" 2>/dev/null || status=$?
  if [ "$status" -eq "$2" ] && grep -qF -- "$3" "$root/answer"; then ok "$1"
  else failed "$1: exit status $status, answer: $(cat "$root/answer")"; fi
}
expect_check "imported, processed and sorted: safe to format" 0 "safe to format"
grep -q "^card A001: 18 files, 54 copies read back and matching in 3 places" "$root/answer" ||
  failed "the answer counts the copies: $(head -n 1 "$root/answer")"

# Imported again: the card is known, nothing is copied, the sorted tree stays as it was.
"$cli" import "$card" --backup "$root/b1" --backup "$root/b2" 2> "$root/second-import"
if grep -qE "card A001 last imported on [0-9-]+ [0-9:]+ in run 1: 0 new files, 18 already offloaded" "$root/second-import"
then ok "the second import names the card and its first run"; else failed "second import: $(tail -n 3 "$root/second-import")"; fi
"$cli" process 2>/dev/null || true
"$cli" sort 2>/dev/null || true
tree_of "$data/PROCESSED" > "$root/sorted-twice"
check "the second import copies nothing" "$root/sorted-once" "$root/sorted-twice"
if [ -z "$(find "$root/b1" -name '* (1)*')" ]; then ok "no second copy in a backup"; else failed "a backup holds numbered copies"; fi

# An undo of the sort takes the files back to the unsorted folder: the check follows them there.
"$cli" undo 2>/dev/null
expect_check "the sort undone: still safe, followed to the unsorted folder" 0 "safe to format"
"$cli" sort 2>/dev/null

# One fault at a time, each put right before the next.
sorted=$(find "$data/PROCESSED" -type f -name 'A_clock1*' | head -n 1)
mv "$sorted" "$root/aside"
expect_check "a sorted file removed" 1 "missing: A/A_clock1.jpg: $sorted"
mv "$root/aside" "$sorted"

damaged="$root/b1/A001/A/A_pier.mp4"
cp -p "$damaged" "$root/aside"
printf 'x' | dd of="$damaged" bs=1 seek=100 conv=notrunc 2>/dev/null
expect_check "a backup's file damaged" 1 "changed: A/A_pier.mp4: $damaged"
mv "$root/aside" "$damaged"

echo "late" > "$card/A/late.txt"
expect_check "a new file on the card" 1 "never imported: A/late.txt"
rm "$card/A/late.txt"

mv "$root/b2" "$root/b2-unplugged"
expect_check "a backup folder out of reach" 1 "not reachable: $root/b2"
mv "$root/b2-unplugged" "$root/b2"

expect_check "all put right: safe again" 0 "safe to format"

# A second card of the same name, never imported: told apart by its files.
other="$root/other/A001"
mkdir -p "$other/A"
echo "another day" > "$other/A/A_clock1.jpg"
status=0
"$cli" safe-to-format "$other" > "$root/other-answer" 2>/dev/null || status=$?
if [ "$status" -eq 1 ] && grep -qF "never imported: A/A_clock1.jpg" "$root/other-answer"; then ok "another card of the same name"
else failed "another card: exit status $status, $(cat "$root/other-answer")"; fi

status=0
"$cli" safe-to-format "$root/no-such-card" > /dev/null 2> "$root/missing-card" || status=$?
if [ "$status" -eq 2 ] && grep -q "cannot be checked" "$root/missing-card"; then ok "a card that is not there"
else failed "no card: exit status $status, $(cat "$root/missing-card")"; fi

card_state > "$root/card-after"
check "the card was never written" "$root/card-before" "$root/card-after"
finish
