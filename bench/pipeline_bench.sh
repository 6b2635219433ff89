#!/usr/bin/env bash
# The whole pipeline against its physical floor and against a plain ExifTool date sort.
#   bench/pipeline_bench.sh ORVANE_CLI [STILLS] [VIDEOS]     (defaults: 500 stills, 10 videos of 45 s)
# Measured in one run, on the same generated files:
#   pipeline   orvane-cli process + sort
#   floor      the bare decodes the pipeline cannot avoid: every still to grey pixels with
#              ImageMagick, every video's first 45 s to grey frames with FFmpeg, two at a time
#   exiftool   one `exiftool '-Directory<DateTimeOriginal'` process sorting the stills by date
#   memory     the peak resident memory of orvane-cli's processing (its own, not its helpers')
set -euo pipefail
cli=$(realpath "$1")
stills=${2:-500}
videos=${3:-10}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
magick=$(command -v magick || command -v convert)
export HOME="$root/home" TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME=
mkdir -p "$HOME" "$root/shoot"

# One still in 25 shows device 2's clock code: each its own reading, taken by the camera one
# minute after the one before, so that the solve has many links. The plain stills are copies,
# all taken at 10:00:00. 1080p test-pattern videos.
"$magick" -size 1920x1080 plasma: -quality 90 "$root/plain.jpg"
for ((i = 0; i < stills; i++)); do
  if ((i % 25 == 0)); then
    minute=$((i / 25))
    printf '%s' "$((1709632800000 + minute * 60000))-2" | qrencode -8 -s 6 -o "$root/code.png"
    "$magick" "$root/plain.jpg" "$root/code.png" -geometry +40+40 -composite -quality 90 "$root/shoot/S$i.jpg"
    exiftool -q -overwrite_original -Make=Acme -Model=X1 \
      "-DateTimeOriginal=$(date -u -d "@$((1709632800 + minute * 60))" '+%Y:%m:%d %H:%M:%S')" "$root/shoot/S$i.jpg"
  else
    cp "$root/plain.jpg" "$root/shoot/S$i.jpg"
  fi
done
exiftool -q -overwrite_original -Make=Acme -Model=X1 '-DateTimeOriginal=2024:03:05 10:00:00' "$root/plain.jpg"
for ((i = 0; i < stills; i++)); do ((i % 25 == 0)) || cp "$root/plain.jpg" "$root/shoot/S$i.jpg"; done
for ((i = 0; i < videos; i++)); do
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=45" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$root/shoot/V$i.mp4"
done
exiftool -q -overwrite_original -Make=Acme -Model=X1 '-CreateDate=2024:03:05 10:05:00' "$root/shoot"/*.mp4 2>/dev/null || true
cp -r "$root/shoot" "$root/for-exiftool"

seconds() { date +%s.%N; }

t0=$(seconds)
find "$root/shoot" -name '*.jpg' -print0 | xargs -0 -P 2 -I{} "$magick" {} -colorspace gray -depth 8 gray:- > /dev/null
find "$root/shoot" -name '*.mp4' -print0 | xargs -0 -P 2 -I{} \
  ffmpeg -hide_banner -loglevel error -i {} -t 45 -vf fps=10,scale=1080:-1 -f rawvideo -pix_fmt gray pipe:1 > /dev/null
floor=$(echo "$(seconds) - $t0" | bc)

t0=$(seconds)
exiftool -q '-Directory<DateTimeOriginal' -d "$root/by-date/%Y-%m-%d" "$root/for-exiftool"/*.jpg
exiftool_sort=$(echo "$(seconds) - $t0" | bc)

# The peak of the processing's own resident memory, polled until it ends (the kernel keeps the
# high-water mark, so polling misses at most what the last interval added).
peak_kb=0
t0=$(seconds)
"$cli" process --input "$root/shoot" 2>/dev/null &
pid=$!
while [ -r "/proc/$pid/status" ]; do
  kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$kb" ] && ((kb > peak_kb)) && peak_kb=$kb
  sleep 0.05
done
wait "$pid"
t1=$(seconds)
"$cli" sort 2>/dev/null
t2=$(seconds)
process=$(echo "$t1 - $t0" | bc)
sorting=$(echo "$t2 - $t1" | bc)
pipeline=$(echo "$t2 - $t0" | bc)

printf 'files: %d stills, %d videos of 45 s\n' "$stills" "$videos"
printf 'floor (bare decodes)      %8.2f s\n' "$floor"
printf 'pipeline (process + sort) %8.2f s   ratio to floor %.2f\n' "$pipeline" "$(echo "$pipeline / $floor" | bc -l)"
printf '  process                 %8.2f s\n' "$process"
printf '  sort                    %8.2f s   ratio to exiftool date sort %.2f\n' "$sorting" "$(echo "$sorting / $exiftool_sort" | bc -l)"
printf 'exiftool date sort        %8.2f s\n' "$exiftool_sort"
printf 'processing peak memory    %8d MB resident\n' "$((peak_kb / 1024))"
