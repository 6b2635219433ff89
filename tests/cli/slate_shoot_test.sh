#!/usr/bin/env bash
# The sample shoot filmed off Orvane's own slate page: every code a camera filmed is a screenshot
# of the page served by the companion, in headless Chromium. Imported, processed and sorted, it
# gives the shoot's ground truth, and every camera's clock is solved through the page's codes,
# the truth within the uncertainty the solve states.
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
# Each clock within about two of its stated standard errors of the generator's truth.
if python3 - "$root/shoot/clock-truth.json" "$root/clocks.json" <<'CHECK'
import json, sys
truth, report = (json.load(open(path)) for path in sys.argv[1:3])
found = {device["label"]: device for device in report["devices"]}
for expected in truth["devices"]:
    device = found[expected["label"]]
    offset_error = device["offset_sigma_s"] or 0.0
    drift_error = device["drift_sigma_ppm"] or 0.0
    assert abs(device["offset_s"] - expected["offset_s"]) <= 2.5 * offset_error + 0.001, device
    assert abs(device["drift_ppm"] - expected["drift_ppm"]) <= 2.5 * drift_error + 0.001, device
CHECK
then echo "ok: every clock within its stated uncertainty of the truth"; else status=1; fi
[ "$status" -eq 0 ] || cat "$root/clocks.json"
exit "$status"
