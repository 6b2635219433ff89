#!/usr/bin/env bash
# The check of whether a card may be formatted against reading the same copies with cat, from a
# cold cache, in turns in one run: a card of FILES stills of SIZE_MB each (one camera of the sample
# shoot, its code photos and its stills padded with random bytes) imported with one backup,
# processed and sorted.
#   bench/safe_to_format_bench.sh ORVANE_CLI SAMPLE_SHOOT_SCRIPT [FILES] [SIZE_MB] [ROUNDS]
#   (defaults: 200 files, 10 MB, 3 rounds)
# Measured:
#   orvane  orvane-cli safe-to-format CARD: the card listed, each file followed through the journal
#           to the output tree, each copy there and in the backup read back and hashed
#   cat     cat of the same copies into /dev/null
# Before each, the pages of every copy are dropped from the cache (dd iflag=nocache).
set -euo pipefail
cli=$(realpath "$1")
sample=$(realpath "$2")
files=${3:-200}
size_mb=${4:-10}
rounds=${5:-3}
root=$(mktemp -d "${TMPDIR:-/var/tmp}/orvane-format-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME=
mkdir -p "$HOME" "$root/backup"
data="$HOME/.local/share/com.Tarnwick.Orvane"

"$sample" "$root/shoot" >/dev/null
mkdir -p "$root/card/DCIM"
cp -p "$root/shoot/card/A"/A_clock*.jpg "$root/card/DCIM/"
# Copies of one still of the camera, each padded past its end with random bytes of its own.
base="$root/shoot/card/A/A_dock1.jpg"
for ((i = 0; i < files; i++)); do
  { cat "$base"; head -c "${size_mb}M" /dev/urandom; } > "$root/card/DCIM/IMG_$(printf '%04d' "$i").JPG"
done

"$cli" import "$root/card" --backup "$root/backup" 2>/dev/null
"$cli" process 2>/dev/null
"$cli" sort 2>/dev/null
sorted=$(find "$data/PROCESSED" -type f | wc -l)
[ "$sorted" -ge "$files" ] || { echo "only $sorted files were sorted" >&2; exit 1; }
"$cli" safe-to-format "$root/card" > /dev/null || { echo "the card is not safe to format" >&2; exit 1; }

copies="$root/copies"
{ find "$data/PROCESSED" -type f; find "$root/backup" -type f ! -path '*/ascmhl/*'; } > "$copies"
cold() { while read -r copy; do dd if="$copy" iflag=nocache count=0 status=none; done < "$copies"; sync; }
seconds() { date +%s.%N; }

echo "round orvane_s cat_s orvane/cat"
for ((r = 1; r <= rounds; r++)); do
  cold
  t0=$(seconds)
  "$cli" safe-to-format "$root/card" > /dev/null 2>&1
  orvane=$(echo "$(seconds) - $t0" | bc)
  cold
  t0=$(seconds)
  tr '\n' '\0' < "$copies" | xargs -0 cat > /dev/null
  plain=$(echo "$(seconds) - $t0" | bc)
  echo "$r $orvane $plain $(echo "scale=2; $orvane / $plain" | bc)"
done
