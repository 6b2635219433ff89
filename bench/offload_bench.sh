#!/usr/bin/env bash
# A verified offload of a generated card into the input folder and one backup folder, against the
# naive verified copy on the same card in the same run.
#   bench/offload_bench.sh ORVANE_CLI [FILES] [TOTAL_MB]     (defaults: 200 files, 2048 MB in all)
# Measured:
#   orvane   orvane-cli import CARD --backup BACKUP: one read of each source feeding both copies,
#            each copy read back from the disk after its pages are dropped, an ASC MHL history
#   orvane+  the same with --remove-originals: each source read a second time from the disk
#   naive    cp -r to both folders, then xxhsum over the sources and both copies (the copies are
#            read from the page cache, so nothing checks what the disks hold)
#   naive-d  the same, but each copy read from the disk (dd iflag=direct into xxhsum), as Orvane does
#   floor    cp -r to both folders and sync, nothing hashed or read back: what writing the copies
#            to the disk takes, which no verified copy can beat
# The card is read once before each run, so every run starts with it in the page cache.
set -euo pipefail
cli=$(realpath "$1")
files=${2:-200}
total_mb=${3:-2048}
root=$(mktemp -d "${TMPDIR:-/var/tmp}/orvane-offload-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME=
mkdir -p "$HOME" "$root/card/CLIPS"

# Files of one size, of random bytes (nothing a file system could compress or share).
size_kb=$((total_mb * 1024 / files))
for ((i = 0; i < files; i++)); do
  head -c "${size_kb}K" /dev/urandom > "$root/card/CLIPS/C$(printf '%04d' "$i").MP4"
done

seconds() { date +%s.%N; }
warm() { cat "$root/card"/CLIPS/* > /dev/null; }
fresh() { rm -rf "$root/in" "$root/backup" "$root/naive-in" "$root/naive-backup" "$HOME/.local"; mkdir -p "$root/in" "$root/backup"; sync; }

fresh; warm
t0=$(seconds)
"$cli" import "$root/card" --input "$root/in" --backup "$root/backup" 2>/dev/null
orvane=$(echo "$(seconds) - $t0" | bc)
"$cli" verify "$root/backup" > /dev/null

fresh; warm
t0=$(seconds)
cp -r "$root/card" "$root/naive-in"
cp -r "$root/card" "$root/naive-backup"
sync
(cd "$root/card" && find . -type f -print0 | sort -z | xargs -0 xxhsum -H1) > "$root/source.xxh"
(cd "$root/naive-in" && xxhsum -c --quiet "$root/source.xxh" 2>&1 | tr -d '\r' | grep -v '^ *$' || true)
(cd "$root/naive-backup" && xxhsum -c --quiet "$root/source.xxh" 2>&1 | tr -d '\r' | grep -v '^ *$' || true)
naive=$(echo "$(seconds) - $t0" | bc)

fresh; warm
t0=$(seconds)
cp -r "$root/card" "$root/naive-in"
cp -r "$root/card" "$root/naive-backup"
sync
(cd "$root/card" && find . -type f -print0 | sort -z | xargs -0 xxhsum -H1) > "$root/source.xxh"
for copy in naive-in naive-backup; do
  while read -r sum name; do
    read_back=$(dd if="$root/$copy/$name" iflag=direct bs=4M status=none | xxhsum -H1 -)
    [ "${read_back%% *}" = "$sum" ] || echo "mismatch: $copy/$name"
  done < "$root/source.xxh"
done
naive_disk=$(echo "$(seconds) - $t0" | bc)

fresh; warm
t0=$(seconds)
cp -r "$root/card" "$root/naive-in"
cp -r "$root/card" "$root/naive-backup"
sync
floor=$(echo "$(seconds) - $t0" | bc)

cp -r "$root/card" "$root/card-copy"  # the card the removing run empties
fresh; rm -rf "$root/card"; mv "$root/card-copy" "$root/card"; warm
t0=$(seconds)
"$cli" import "$root/card" --input "$root/in" --backup "$root/backup" --remove-originals 2>/dev/null
removing=$(echo "$(seconds) - $t0" | bc)

echo "card: $files files, $((size_kb * files / 1024)) MB"
printf 'orvane import + backup:             %6.2f s  (%.2fx naive)\n' "$orvane" "$(echo "$orvane / $naive" | bc -l)"
printf 'orvane import + backup + removing:  %6.2f s  (%.2fx naive)\n' "$removing" "$(echo "$removing / $naive" | bc -l)"
printf 'naive cp -r twice + xxhsum x3:      %6.2f s\n' "$naive"
printf 'floor, cp -r twice + sync:          %6.2f s  (%.2fx naive)\n' "$floor" "$(echo "$floor / $naive" | bc -l)"
printf 'naive, copies read from the disk:   %6.2f s  (orvane import: %.2fx)\n' "$naive_disk" \
  "$(echo "$orvane / $naive_disk" | bc -l)"
