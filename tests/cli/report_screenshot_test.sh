#!/usr/bin/env bash
# The hand-over report of the sample shoot: one self-contained page that headless Chromium opens
# offline, with the clock plot drawn (marks in its plot area), and the CSV beside it.
#   report_screenshot_test.sh ORVANE_CLI SAMPLE_SHOOT_SCRIPT
# Exits 77 (skipped) where Chromium is missing.
set -euo pipefail
cli=$1
sample=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then echo "chromium is missing: skipped"; exit 77; fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
mkdir -p "$HOME"
failures=0
failed() { echo "FAILED: $1"; failures=$((failures + 1)); }

"$sample" "$root/shoot" >/dev/null
"$cli" import "$root/shoot/card" 2>/dev/null
"$cli" process 2>/dev/null
"$cli" sort 2>/dev/null
"$cli" report --html "$root/report.html" --csv "$root/report.csv" 2>/dev/null

# Self-contained: nothing to fetch (the SVG namespace is a name, not an address).
if grep -Eq '(src|href)=|url\(|@import' "$root/report.html"; then failed "the page refers to other files"; fi
for device in 2 Acme-X1 Bolt-Z Cine-R; do
  grep -q "^clock,$device," "$root/report.csv" || failed "no clock row for $device in the CSV"
done
grep -q '^folder,Harbour/05-03-2024 +00_00/image/002 Scene - Pier/Take 2/Device id - B cam,2' "$root/report.csv" ||
  failed "no count for the renamed device's folder"

# Offline: no network namespace is needed when the page asks for nothing; the flags keep the
# browser from reaching out on its own account.
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$root/profile" \
  --window-size=1100,2600 --screenshot="$root/shot.png" "file://$root/report.html" >/dev/null 2>&1 ||
  failed "chromium could not open the page"
if [ -f "$root/shot.png" ]; then
  tint='#F7F8FC'
  # The plot area is the only region of its tint: its bounding box, shrunk past the border.
  box=$(convert "$root/shot.png" -fill black +opaque "$tint" -fill white -opaque "$tint" -trim -format '%w %h %X %Y' info:)
  read -r width height x y <<<"${box//+/}"
  if [ "$width" -lt 300 ] || [ "$height" -lt 150 ]; then
    failed "no plot area in the screenshot (found ${width}x${height})"
  else
    inner="$((width - 8))x$((height - 8))+$((x + 4))+$((y + 4))"
    # The share of pixels in the plot area that are not its tint: lines and points.
    marks=$(convert "$root/shot.png" -crop "$inner" +repage -fill white -opaque "$tint" -fill black +opaque white \
      -negate -format '%[fx:mean]' info:)
    if awk -v m="$marks" 'BEGIN { exit !(m > 0.002) }'; then echo "ok: plot drawn ($marks of its area marked)"
    else failed "the plot area is blank ($marks)"; fi
  fi
fi
[ "$failures" -eq 0 ] && echo "report ok"
exit "$failures"
