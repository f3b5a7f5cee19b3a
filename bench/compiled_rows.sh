#!/usr/bin/env bash
# The rows of compiled language files, apart from run.sh's full measurement: one load
# per fresh process (5 per row, N and mode) of the compiled form against the text, the
# plain parser and Qt's load, and the memory after every text was looked up once at
# N=100,000, in RUNS whole measurements in turn (3); then the medians per run and the
# ratios with their spread. Each process starts with the data set's files in the page
# cache. Needs what run.sh builds and generates (build/bench,
# build/bench-data; SIZES must include 10000 and 100000).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=en_US.UTF-8 LANGUAGE=en_US LC_CTYPE=C.UTF-8
bin=build/bench/bench/quorvel_bench
data=$PWD/build/bench-data
out=${RESULTS:-$data/compiled-results}
runs=${RUNS:-3}
rm -rf "$out"
mkdir -p "$out"
load_rows=(ours:Translator-open-compiled+first ours:LoadLangFile-compiled+first ours:LoadLangFile
    plain:load qt:load+first qt:load)
memory_rows=(ours:GetText-present-compiled ours:GetText-present ours:text-present-compiled-one
    ours:text-present-compiled ours:text-present qt:translate-present)
for run in $(seq "$runs"); do
    echo "run $run: $(date -u +%H:%M:%S), load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/log"
    for mode in multi single; do
        for n in 10000 100000; do
            for row in "${load_rows[@]}"; do
                for _ in 1 2 3 4 5; do
                    # Every row starts with the files in the page cache, as after a
                    # program's first run (the machine may reclaim them in between).
                    cat "$data/N$n"/bench.* "$data/N$n"/compiled/*.lang* >/dev/null
                    "$bin" --data="$data" --mode=$mode --fresh=$row --n=$n |
                        sed "s/^{/{\"run\":$run,/" >>"$out/fresh.jsonl"
                done
            done
        done
        for row in "${memory_rows[@]}"; do
            "$bin" --data="$data" --mode=$mode --fresh=$row --n=100000 |
                sed "s/^{/{\"run\":$run,/" >>"$out/rss.jsonl"
        done
    done
done
echo "end: $(date -u +%H:%M:%S), load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/log"
python3 - "$out" <<'EOF'
import collections, json, statistics, sys
out = sys.argv[1]
fresh = collections.defaultdict(list)
for line in open(f"{out}/fresh.jsonl"):
    j = json.loads(line)
    fresh[(j["run"], j["mode"], j["row"], j["n"])].append(j["load_cpu_ns"] / 1e6)
memory = {}
for line in open(f"{out}/rss.jsonl"):
    j = json.loads(line)
    memory[(j["run"], j["mode"], j["row"])] = (j["rss_kb"] / 1024, j["steady_kb"] / 1024)
runs = sorted({key[0] for key in fresh})
def median(mode, row, n, run):
    return statistics.median(fresh[(run, mode, row, n)])
def spread(values, unit):
    return " / ".join(f"{v:.3g}{unit}" for v in values) + f" (spread {min(values):.3g}-{max(values):.3g})"
for mode in ("multi", "single"):
    print(f"== {mode}-threaded process, cpu time, median of 5 per run")
    for n in (10000, 100000):
        for row in ("ours:Translator-open-compiled+first", "ours:LoadLangFile-compiled+first",
                    "ours:LoadLangFile", "plain:load", "qt:load+first", "qt:load"):
            print(f"{row} N={n}: " + spread([median(mode, row, n, r) for r in runs], " ms"))
        for a, b in (("ours:Translator-open-compiled+first", "qt:load+first"),
                     ("ours:LoadLangFile-compiled+first", "qt:load"),
                     ("ours:LoadLangFile-compiled+first", "ours:LoadLangFile"),
                     ("ours:LoadLangFile", "plain:load")):
            print(f"{a} / {b} N={n}: " +
                  spread([median(mode, a, n, r) / median(mode, b, n, r) for r in runs], "x"))
    for row in ("ours:GetText-present-compiled", "ours:GetText-present",
                "ours:text-present-compiled-one", "ours:text-present-compiled", "ours:text-present",
                "qt:translate-present"):
        print(f"{row} N=100000 peak/steady MiB: " +
              " / ".join(f"{memory[(r, mode, row)][0]:.1f}/{memory[(r, mode, row)][1]:.1f}" for r in runs))
        if row != "qt:translate-present":
            print(f"  steady / Qt's: " + spread(
                [memory[(r, mode, row)][1] / memory[(r, mode, "qt:translate-present")][1] for r in runs], "x"))
EOF
