#!/usr/bin/env bash
# Sets up, builds (Release) and runs every benchmark row, then prints one table of
# medians, spreads, peak RSS and ratios to the peers (also in build/bench-data/results).
#
# Knobs (environment): REPS repetitions in one process (5), MIN_TIME seconds per
# repetition (0.2), FRESH_RUNS fresh processes per load (7), RSS_RUNS fresh processes
# per row for the peak RSS (3), SIZES (1000,10000,100000).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

reps=${REPS:-5}
min_time=${MIN_TIME:-0.2}
fresh_runs=${FRESH_RUNS:-7}
rss_runs=${RSS_RUNS:-3}
sizes=${SIZES:-1000,10000,100000}
build=build/bench
data=build/bench-data
results=$data/results
bin=$build/bench/quorvel_bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF >/dev/null
ninja -C "$build" -j2 quorvel_bench >/dev/null

# The catalogues are regenerated only when the generator or the sizes change.
want="$(sha256sum bench/gen_catalogs.py | cut -d' ' -f1) $sizes"
if [ "$(cat "$data/.generated" 2>/dev/null)" != "$want" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    python3 bench/gen_catalogs.py --out "$data" --sizes "$sizes"
    echo "$want" >"$data/.generated"
fi
rm -rf "$results"
mkdir -p "$results"

echo "run: in one process ($reps repetitions; load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
"$bin" --data="$data" --sizes="$sizes" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
    --benchmark_out="$results/inprocess.json" --benchmark_out_format=json >"$results/inprocess.txt"

load_rows=(floor:read-bytes plain:load ours:LoadLangFile ours:SetLangPath gettext:load qt:load)
lookup_rows=(plain:present plain:missing ours:GetText-present ours:GetText-missing
             ours:GetText+ToMBstring ours:GetText+ToMBstring/threads:2
             ours:GetText+ToMBstring/threads:4 gettext:dgettext-present
             gettext:dgettext-missing qt:translate-present qt:translate-missing)

echo "run: one load per fresh process ($fresh_runs runs each)" >&2
for n in ${sizes//,/ }; do
    for row in "${load_rows[@]}"; do
        for _ in $(seq "$fresh_runs"); do
            "$bin" --data="$data" --fresh="$row" --n="$n" >>"$results/fresh.jsonl"
        done
    done
done

largest=${sizes##*,}
echo "run: peak RSS at N=$largest ($rss_runs fresh processes per row)" >&2
for row in "${load_rows[@]}" "${lookup_rows[@]}"; do
    for _ in $(seq "$rss_runs"); do
        "$bin" --data="$data" --fresh="$row" --n="$largest" >>"$results/rss.jsonl"
    done
done

echo "run: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2
python3 bench/report.py "$results"
