#!/usr/bin/env bash
# A shooting day as crews film it, through the companion: the phone's codes filmed only in a
# morning burst (two stills of each camera, the head of one clip of the video camera), a scene
# change every two hours, quartz clocks drifting tens of ppm, stills dated to the whole second.
# Every take lands in its true scene, and each clock at the end of the day lies within its stated
# uncertainty of the truth and within 2 s. The cameras film the codes again at the wrap, so the
# day measures their rates; on a second day (a new timeline, the same project) they film one code
# each, and their rates come from the first day.
#   cli_day_test.sh ORVANE_CLI
set -euo pipefail
cli=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC XDG_DATA_HOME= XDG_CACHE_HOME= HOME="$root/home"
data="$HOME/.local/share/com.Tarnwick.Orvane"
mkdir -p "$HOME"
# shellcheck source=tests/cli/tally.sh
source "$(dirname "$0")/tally.sh"

# generate DAY CARD PART: writes the media of one part of a day into CARD and lists each take's
# true scene in CARD.expected ("file scene"). DAY is 1 or 2; PART is "day" or "wrap".
generate() {
  python3 - "$@" <<'GENERATE'
import os, shutil, subprocess, sys, tempfile
day, card, part = int(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(card, exist_ok=True)
magick = shutil.which("magick") or shutil.which("convert")
work = tempfile.mkdtemp()
first_day = 1709622000  # 05-03-2024 08:00:00 UTC; the phone (device 2) keeps true time
start = first_day + (day - 1) * 86400
# name: (make, model, offset s, drift ppm)
cameras = {"A": ("Acme", "X1", 0.0, 35.0), "B": ("Bolt", "Z", 3600.3, -22.0), "C": ("Cine", "R", -1800.7, 20.0)}
scenes = [(0, "Dawn"), (2, "Harbour"), (4, "Market"), (6, "Pier"), (8, "Dusk")]  # from hour h

def reads(camera, t):  # the camera's clock at true time t, in seconds
    offset, ppm = cameras[camera][2], cameras[camera][3]
    return t + offset + (t - first_day) * ppm * 1e-6

def stamp(seconds):
    return subprocess.run(["date", "-u", "-d", "@%d" % int(seconds), "+%Y:%m:%d %H:%M:%S"],
                          check=True, capture_output=True, text=True).stdout.strip()

def code_png(t, path):  # the phone's clock code at true time t
    subprocess.run(["qrencode", "-8", "-s", "4", "-o", path, "%d-2" % round(t * 1000)], check=True)

def tag(path, camera, t, tag_name):
    make, model = cameras[camera][:2]
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=" + make, "-Model=" + model,
                    "-%s=%s" % (tag_name, stamp(reads(camera, t))), path], check=True)

def still(camera, name, t, code=False):
    path = os.path.join(card, name)
    if code:
        code_png(t, os.path.join(work, "code.png"))
        subprocess.run([magick, "-size", "360x300", "xc:white", os.path.join(work, "code.png"), "-geometry",
                        "+20+20", "-composite", path], check=True)
    else:
        subprocess.run([magick, "-size", "64x48", "plasma:", path], check=True)
    tag(path, camera, t, "DateTimeOriginal")

def clip(camera, name, t, codes=False):
    # Two seconds at ten frames a second; with codes, frame k shows the phone's clock when it was
    # filmed, k tenths after the clip's true start.
    path = os.path.join(card, name)
    if codes:
        for k in range(20):
            code_png(t + k * 0.1, os.path.join(work, "code.png"))
            subprocess.run([magick, "-size", "360x300", "xc:white", os.path.join(work, "code.png"), "-geometry",
                            "+20+20", "-composite", os.path.join(work, "f%02d.png" % k)], check=True)
        source = ["-framerate", "10", "-i", os.path.join(work, "f%02d.png")]
    else:
        source = ["-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=2"]
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *source, "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", path], check=True)
    tag(path, camera, t, "CreateDate")

expected = []
if part == "wrap":
    for camera, offset in (("A", 0), ("B", 30), ("C", 60)):
        t = start + 10 * 3600 + offset + 0.37
        if camera == "C":
            clip("C", "C_wrap%d.MP4" % day, t, codes=True)
        else:
            still(camera, "%s_wrap%d.JPG" % (camera, day), t, code=True)
else:
    if day == 1:  # the morning burst: a few seconds of codes per camera
        for camera, first in (("A", 10.4), ("B", 40.2)):
            for k, gap in enumerate((0.0, 15.3)):
                still(camera, "%s_code%d.JPG" % (camera, k), start + first + gap, code=True)
        clip("C", "C_code.MP4", start + 70.3, codes=True)
    else:  # one code each
        still("A", "A_code.JPG", start + 10.4, code=True)
        still("B", "B_code.JPG", start + 40.2, code=True)
        clip("C", "C_code.MP4", start + 70.3, codes=True)
    lines = ["2,%d,enableSceneName,true" % ((start - 60) * 1000)]
    for hour, scene in scenes:
        lines.append("2,%d,sceneName,%s%d" % ((start + hour * 3600 - 1) * 1000, scene, day))
    with open(os.path.join(card, "slate.txt"), "w") as log:
        log.write("\n".join(lines) + "\n")
    # Takes every 40 minutes from 08:25 to 17:45, each camera a little apart; none within a
    # minute of a scene change.
    n = 0
    minute = 25
    while minute < 10 * 60:
        for camera, offset in (("A", 0.0), ("B", 200.0), ("C", 400.0)):
            t = start + minute * 60 + offset + 0.61
            hour = (t - start) / 3600
            scene = [name for h, name in scenes if h <= hour][-1] + str(day)
            name = "%s_%03d_%d.%s" % (camera, n, day, "MP4" if camera == "C" else "JPG")
            (clip if camera == "C" else still)(camera, name, t)
            expected.append("%s %s" % (name, scene))
            n += 1
        minute += 40
with open(card + ".expected", "w") as out:
    out.write("\n".join(expected) + ("\n" if expected else ""))
shutil.rmtree(work)
GENERATE
}

# Where each take landed: "file scene", as the expected lists have it.
landed() {
  (cd "$data/PROCESSED" && find . -type f) | python3 -c '
import re, sys
for line in sys.stdin:
    parts = line.strip().split("/")
    scene = next((re.sub(r"^\d+ Scene - ", "", p) for p in parts if " Scene - " in p), "?")
    name = parts[-1]
    if re.match(r"^[ABC]_\d{3}_", name):
        print(name, scene)' | sort
}

# clock_check LABEL TRUTH_OFFSET_S DRIFT_PPM AT_HOURS [prior]: the device's offset at AT_HOURS
# after 08:00 (from the report's offset at the start and its drift) within about two of its
# stated standard errors of the truth and within 2 s; with "prior", its rate came from an
# earlier day and lies within its uncertainty of the truth.
clock_check() {
  python3 - "$root/clocks.json" "$@" <<'CHECK'
import json, math, sys
report, label = json.load(open(sys.argv[1])), sys.argv[2]
offset, ppm, hours = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
prior = len(sys.argv) > 6
device = next(d for d in report["devices"] if d["label"] == label)
span = hours * 3600
truth = offset + span * ppm * 1e-6
solved = device["offset_s"] + span * device["drift_ppm"] * 1e-6
sigma = math.hypot(device["offset_sigma_s"], span * device["drift_sigma_ppm"] * 1e-6)
assert abs(solved - truth) <= 2.5 * sigma, (solved, truth, sigma, device)
assert abs(solved - truth) <= 2.0, (solved, truth, device)
assert abs(device["drift_ppm"] - ppm) <= 2.5 * device["drift_sigma_ppm"], device
if prior:
    assert device["rate_from_earlier_day"], device
    assert device["drift_sigma_ppm"] < 20.0, device
CHECK
}

generate 1 "$root/day1" day
"$cli" process --input "$root/day1" >/dev/null 2>"$root/err" || { cat "$root/err" >&2; failed "processing the first day"; }
"$cli" --json clocks > "$root/clocks.json" 2>/dev/null
for camera in "Acme-X1 0 35" "Bolt-Z 3600.3 -22" "Cine-R -1800.7 20"; do
  # shellcheck disable=SC2086
  if clock_check $camera 10; then ok "$camera: the evening clock within its uncertainty"; else failed "$camera at the end of the day"; fi
done
"$cli" sort >/dev/null 2>&1 || failed "sorting the first day"
landed > "$root/landed1"
check "every take of the first day in its true scene" <(sort "$root/day1.expected") "$root/landed1"

generate 1 "$root/wrap1" wrap
"$cli" process --input "$root/wrap1" >/dev/null 2>&1 || failed "processing the wrap"
"$cli" sort >/dev/null 2>&1 || failed "sorting the wrap"
"$cli" --json clocks > "$root/clocks.json" 2>/dev/null
if python3 -c '
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
assert all(d["rate_measured"] for d in devices), devices' "$root/clocks.json"; then
  ok "codes in the morning and at the wrap measure every rate"
else
  failed "rates after the wrap: $(cat "$root/clocks.json")"
fi

# The second day: a new timeline, as a reset of the data leaves it; the project database keeps
# the rates the first day measured.
rm "$data/timeline.json"
generate 2 "$root/day2" day
"$cli" process --input "$root/day2" >/dev/null 2>&1 || failed "processing the second day"
"$cli" --json clocks > "$root/clocks.json" 2>/dev/null
for camera in "Acme-X1 3.024 35" "Bolt-Z 3598.4 -22" "Cine-R -1798.972 20"; do
  # shellcheck disable=SC2086
  if clock_check $camera 10 prior; then ok "$camera: its rate from the first day"; else failed "$camera on the second day"; fi
done
"$cli" sort >/dev/null 2>&1 || failed "sorting the second day"
landed | grep '_2\.' > "$root/landed2" || true
check "every take of the second day in its true scene" <(sort "$root/day2.expected") "$root/landed2"
finish
