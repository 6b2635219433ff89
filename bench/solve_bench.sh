#!/usr/bin/env bash
# The clock solve of the working tree against the solve of an earlier revision, in turns in one
# run, on the case of 50 devices with about 2,000 readings and 200 sound links of
# bench/solver_bench.cpp. The benchmark's source is the working tree's for both builds, so both
# solvers are timed on the same case; only the solver's sources come from BASELINE_REV.
#   bench/solve_bench.sh BASELINE_REV [ROUNDS]     (default: 5 rounds)
# Each build is one g++ call over just the sources the benchmark's includes lead to, not the
# project's build, so both builds together take about a minute.
# Measured, per round (the two run in the other order every second round, so neither always
# runs first):
#   baseline_ms  the solve of BASELINE_REV, real time per solve (Google Benchmark's mean)
#   new_ms       the solve of the working tree, the same way
#   new/baseline their ratio; the median of the rounds' ratios closes the output
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline=$(git -C "$root" rev-parse --verify "${1:?usage: bench/solve_bench.sh BASELINE_REV [ROUNDS]}^{commit}")
rounds=${2:-5}
bench_source="$root/bench/solver_bench.cpp"
case_filter='^BM_SolveClockDrift/devices:50/code_links:1000/sound_links:200$'
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-solve-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS
read -ra eigen < <(pkg-config --cflags eigen3)

# Every source file reached from the benchmark through quoted includes: a header's own .cpp is
# taken with it, so whatever the solver of either tree came to need is linked and nothing more.
sources() {
  local tree=$1 file include candidate
  local -A seen=()
  local -a queue=("$bench_source")
  while ((${#queue[@]})); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r include; do
      for candidate in "$tree/src/$include" "$tree/src/${include%.*}.cpp"; do
        [[ -f $candidate && -z ${seen[$candidate]:-} ]] || continue
        seen[$candidate]=1
        queue+=("$candidate")
        [[ $candidate == *.cpp ]] && echo "$candidate"
      done
    done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
  done
}

# C++23, as the project builds: the sources use std::expected.
build() {
  local tree=$1 program=$2 files
  mapfile -t files < <(sources "$tree")
  g++ -O2 -std=c++23 -I"$tree/src" "${eigen[@]}" "$bench_source" "${files[@]}" \
    -lbenchmark_main -lbenchmark -lfmt -pthread -o "$program"
}

# Milliseconds per solve of one run of the case.
solve_ms() {
  "$1" --benchmark_filter="$case_filter" --benchmark_format=json | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
if len(runs) != 1 or runs[0].get("error_occurred"):
    sys.exit("the solve case did not run: %s" % (runs[0].get("error_message") if runs else "no case matched"))
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[runs[0]["time_unit"]]
print("%.3f" % (runs[0]["real_time"] * scale))'
}

mkdir "$work/baseline"
git -C "$root" archive "$baseline" src | tar -x -C "$work/baseline"
build "$work/baseline" "$work/solve-baseline"
build "$root" "$work/solve-new"
echo "built in $((SECONDS - started)) s; baseline $(git -C "$root" rev-parse --short "$baseline") against the working tree"

ratios=()
echo "round baseline_ms new_ms new/baseline"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    old=$(solve_ms "$work/solve-baseline")
    new=$(solve_ms "$work/solve-new")
  else
    new=$(solve_ms "$work/solve-new")
    old=$(solve_ms "$work/solve-baseline")
  fi
  ratio=$(awk -v new="$new" -v old="$old" 'BEGIN { printf "%.3f", new / old }')
  ratios+=("$ratio")
  echo "$r $old $new $ratio"
done
mapfile -t sorted < <(printf '%s\n' "${ratios[@]}" | sort -n)
middle=$((rounds / 2))
if ((rounds % 2)); then
  median=${sorted[middle]}
else
  median=$(awk -v a="${sorted[middle - 1]}" -v b="${sorted[middle]}" 'BEGIN { printf "%.3f", (a + b) / 2 }')
fi
echo "median new/baseline $median"
echo "took $((SECONDS - started)) s"
