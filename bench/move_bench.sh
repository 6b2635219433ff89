#!/usr/bin/env bash
# The verified move across file systems against an unverified one checked afterwards, in turns in
# one run: FILES files of SIZE_MB each, written to a memory file system (/dev/shm), moved to the
# disk.
#   bench/move_bench.sh MOVE_FILES [FILES] [SIZE_MB] [ROUNDS]     (defaults: 200 files, 10 MB, 3)
# Measured:
#   orvane  move_files (the product's move): each file copied and hashed on the way, flushed, read
#           back from the disk after its pages are dropped, renamed into place, then the source goes
#   naive   cp of all files, then xxhsum of the copies (read from the page cache), then rm of the
#           sources: nothing checks what the disk holds
#   naive-d cp of all files and sync, then each copy read back from the disk (dd iflag=direct) into
#           xxhsum, then rm of the sources: the same checks as Orvane's
set -euo pipefail
mover=$(realpath "$1")
files=${2:-200}
size_mb=${3:-10}
rounds=${4:-3}
memory=$(mktemp -d /dev/shm/orvane-move-bench-XXXXXX)
disk=$(mktemp -d "${TMPDIR:-/var/tmp}/orvane-move-bench-XXXXXX")
trap 'rm -rf "$memory" "$disk"' EXIT

fill() {
  rm -rf "$memory/src" "$disk/out"
  mkdir -p "$memory/src" "$disk/out"
  for ((i = 0; i < files; i++)); do cp "$memory/one" "$memory/src/C$(printf '%04d' "$i").MP4"; done
  sync
}
seconds() { date +%s.%N; }
head -c "${size_mb}M" /dev/urandom > "$memory/one"

echo "round orvane_s naive_s naive-d_s orvane/naive orvane/naive-d"
for ((r = 1; r <= rounds; r++)); do
  fill
  t0=$(seconds)
  "$mover" "$memory/src" "$disk/out"
  orvane=$(echo "$(seconds) - $t0" | bc)
  fill
  t0=$(seconds)
  cp "$memory/src"/* "$disk/out/"
  (cd "$disk/out" && xxhsum -H1 ./* > /dev/null)
  rm -f "$memory/src"/*
  naive=$(echo "$(seconds) - $t0" | bc)
  fill
  t0=$(seconds)
  cp "$memory/src"/* "$disk/out/"
  sync
  for copy in "$disk/out"/*; do dd if="$copy" iflag=direct bs=4M status=none | xxhsum -H1 - > /dev/null; done
  rm -f "$memory/src"/*
  direct=$(echo "$(seconds) - $t0" | bc)
  echo "$r $orvane $naive $direct $(echo "scale=2; $orvane / $naive" | bc) $(echo "scale=2; $orvane / $direct" | bc)"
done
