#!/usr/bin/env bash
# The sample shoot filmed off Orvane's own slate page: every code a camera filmed is a screenshot
# of the page served by the companion, in headless Chromium. Imported, processed and sorted, it
# gives the shoot's ground truth, and every camera's clock is solved through the page's codes.
#   slate_shoot_test.sh ORVANE_CLI SAMPLE_SHOOT_SCRIPT
# Exits 77 (skipped) where Chromium is missing.
set -euo pipefail
cli=$1
sample=$2
command -v chromium >/dev/null || command -v chromium-browser >/dev/null || { echo "chromium is missing: skipped"; exit 77; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
mkdir -p "$HOME"
data="$HOME/.local/share/com.Tarnwick.Orvane"

ORVANE_CLI="$cli" "$sample" --slate "$root/shoot" >/dev/null 2>&1
"$cli" import "$root/shoot/card" 2>/dev/null
"$cli" process 2>/dev/null
"$cli" --json clocks > "$root/clocks.json" 2>/dev/null
"$cli" sort 2>/dev/null
(cd "$data/PROCESSED" && find . -type f | sed 's|^\./||' | sort) > "$root/sorted"
status=0
if diff -u "$root/shoot/expected-tree.txt" "$root/sorted"; then echo "ok: the sort matches the ground truth"; else status=1; fi
for device in '"label": "2"' '"label": "Acme-X1"' '"label": "Bolt-Z"' '"label": "Cine-R"'; do
  if grep -A4 -F "$device" "$root/clocks.json" | grep -q '"solved": true'; then
    echo "ok: $device solved"
  else
    echo "FAILED: $device not solved"
    status=1
  fi
done
[ "$status" -eq 0 ] || cat "$root/clocks.json"
exit "$status"
