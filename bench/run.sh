#!/usr/bin/env bash
# Sets up, builds (Release) and runs every benchmark row in a multi-threaded process and
# in a single-threaded one, then prints the tables of medians, spreads, memory, ratios to
# the peers and the targets (also in the results directory).
#
# Knobs (environment): REPS repetitions in one process (5), MIN_TIME seconds per
# repetition (0.2), FRESH_RUNS fresh processes per load and mode (7), RSS_RUNS fresh
# processes per row and mode for the memory figures (3), SIZES (1000,10000,100000),
# RUNS whole measurements one after the other (1; with more, each goes into RESULTS/runK
# and the report adds the spread of the target ratios over them), RESULTS the directory
# for the results (build/bench-data/results).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

reps=${REPS:-5}
min_time=${MIN_TIME:-0.2}
fresh_runs=${FRESH_RUNS:-7}
rss_runs=${RSS_RUNS:-3}
sizes=${SIZES:-1000,10000,100000}
runs=${RUNS:-1}
build=build/bench
data=build/bench-data
results=${RESULTS:-$data/results}
bin=$build/bench/quorvel_bench
modes=(multi single)

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF -DQUORVEL_WERROR=ON "${launcher[@]}" \
    >/dev/null
ninja -C "$build" -j2 quorvel_bench >/dev/null

# The catalogues are regenerated only when the generator or the sizes change.
want="$(sha256sum bench/gen_catalogs.py | cut -d' ' -f1) $sizes"
if [ "$(cat "$data/.generated" 2>/dev/null)" != "$want" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    python3 bench/gen_catalogs.py --out "$data" --sizes "$sizes"
    echo "$want" >"$data/.generated"
fi

# The machine, read now: processor, cores, memory, kernel, the versions the program runs
# with, and the load average before and after.
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
machine() {
    local cpu mem
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
    cpu="$cpu at $(awk -F': ' '/^cpu MHz/ {printf "%.1f GHz", $2 / 1000; exit}' /proc/cpuinfo)"
    mem=$(awk '/^MemTotal:/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
    python3 - "$cpu" "$(nproc)" "$mem" "$(uname -r)" "$(. /etc/os-release && echo "$PRETTY_NAME")" \
        "$(lscpu 2>/dev/null | sed -n 's/^Hypervisor vendor:[[:space:]]*//p')" \
        "$(lscpu 2>/dev/null | sed -n 's/^L2 cache:[[:space:]]*//p')" \
        "$(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo unknown)" \
        "$("$bin" --about)" "$(loadavg)" "$(git describe --always --dirty 2>/dev/null || echo unknown)" \
        "$(date -u '+%Y-%m-%d %H:%M UTC')" <<'EOF'
import json, sys
a = sys.argv[1:]
about = json.loads(a[8])
print(json.dumps({"cpu": a[0], "cores": int(a[1]), "memory": a[2], "kernel": a[3], "os": a[4],
                  "hypervisor": a[5], "l2": a[6], "benchmark": a[7], **about,
                  "load_start": a[9], "commit": a[10], "date": a[11]}))
EOF
}

load_rows=(floor:read-bytes plain:load ours:LoadLangFile ours:SetLangPath gettext:load qt:load)
lookup_rows=(plain:present plain:missing ours:GetText-present ours:GetText-missing
             ours:GetText+ToMBstring ours:text-present gettext:dgettext-present gettext:dgettext-missing
             qt:translate-present qt:translate-missing ours:plural ours:format_plural)
thread_rows=(ours:GetText-present/threads:2 ours:GetText-present/threads:4
             ours:GetText+ToMBstring/threads:2 ours:GetText+ToMBstring/threads:4)
largest=${sizes##*,}

# One whole measurement into the directory $1.
measure() {
    local results=$1
    rm -rf "$results"
    mkdir -p "$results"
    machine >"$results/machine.json"

    echo "run: in one process, modes ${modes[*]} ($reps repetitions; load average $(loadavg))" >&2
    for mode in "${modes[@]}"; do
        common=(--data="$data" --mode="$mode" --sizes="$sizes" --benchmark_repetitions="$reps"
                --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time"
                --benchmark_out_format=json)
        # gettext's load rows leave hundreds of bound domains that every uncached lookup
        # walks: they run in a process of their own.
        "$bin" "${common[@]}" --benchmark_filter='-^gettext:load/' \
            --benchmark_out="$results/inprocess-$mode.json" >"$results/inprocess-$mode.txt"
        "$bin" "${common[@]}" --benchmark_filter='^gettext:load/' \
            --benchmark_out="$results/gettext-load-$mode.json" >"$results/gettext-load-$mode.txt"
    done

    # The modes take turns run by run, so that both see the machine alike.
    echo "run: one load per fresh process ($fresh_runs runs per mode)" >&2
    for n in ${sizes//,/ }; do
        for row in "${load_rows[@]}"; do
            for _ in $(seq "$fresh_runs"); do
                for mode in "${modes[@]}"; do
                    "$bin" --data="$data" --mode="$mode" --fresh="$row" --n="$n" >>"$results/fresh.jsonl"
                done
            done
        done
    done

    echo "run: memory at N=$largest ($rss_runs fresh processes per row and mode)" >&2
    for row in "${load_rows[@]}" "${lookup_rows[@]}" "${thread_rows[@]}"; do
        for _ in $(seq "$rss_runs"); do
            for mode in "${modes[@]}"; do
                if [ "$mode" = single ] && [[ $row == */threads:* ]]; then
                    continue
                fi
                "$bin" --data="$data" --mode="$mode" --fresh="$row" --n="$largest" >>"$results/rss.jsonl"
            done
        done
    done

    echo "run: load average $(loadavg) at the end" >&2
    python3 - "$results/machine.json" "$(loadavg)" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    machine = json.load(f)
machine["load_end"] = sys.argv[2]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(machine, f)
EOF
}

if [ "$runs" -eq 1 ]; then
    measure "$results"
    python3 bench/report.py "$results"
else
    rm -rf "$results"
    dirs=()
    for k in $(seq "$runs"); do
        echo "run: measurement $k of $runs" >&2
        measure "$results/run$k"
        dirs+=("$results/run$k")
    done
    python3 bench/report.py "${dirs[@]}"
fi
