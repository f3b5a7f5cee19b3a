#!/usr/bin/env python3
"""Turns the results of bench/run.sh into one table (Markdown), with ratios to the peers.

Reads RESULTS/inprocess.json (Google Benchmark, repetitions with aggregates),
RESULTS/fresh.jsonl (one load per fresh process, several runs) and RESULTS/rss.jsonl
(peak RSS of each row at the largest N, in fresh processes). Prints the table and writes
it to RESULTS/table.md. Exits non-zero when any row failed its check.

Single-threaded rows show CPU time by default: on a shared machine the wall clock
counts the other tenants too. Rows with several threads always show the wall clock.
"""

import argparse
import json
import math
import statistics
import sys
from collections import defaultdict

LOADS = [
    ("floor:read-bytes", "floor: read the file's bytes"),
    ("plain:load", "plain: UTF-16 parser + unordered_map"),
    ("ours:LoadLangFile", "ours: LoadLangFile"),
    ("ours:SetLangPath", "ours: SetLangPath, directory of 6 files"),
    ("gettext:load", "gettext: bindtextdomain + textdomain + first dgettext"),
    ("qt:load", "Qt: QTranslator::load"),
]
LOOKUPS = [
    ("plain:present", 1, "plain: unordered_map::find, present"),
    ("ours:GetText-present", 1, "ours: GetText, present"),
    ("gettext:dgettext-present", 1, "gettext: dgettext, present"),
    ("qt:translate-present", 1, "Qt: translate, present"),
    ("plain:missing", 1, "plain: unordered_map::find, missing"),
    ("ours:GetText-missing", 1, "ours: GetText, missing"),
    ("gettext:dgettext-missing", 1, "gettext: dgettext, missing"),
    ("qt:translate-missing", 1, "Qt: translate, missing"),
    ("ours:GetText+ToMBstring", 1, "ours: GetText + ToMBstring (C.UTF-8), 1 thread"),
    ("ours:GetText+ToMBstring", 2, "ours: the same, 2 threads at once (per call, all threads)"),
    ("ours:GetText+ToMBstring", 4, "ours: the same, 4 threads at once (per call, all threads)"),
]


def fmt_time(ns):
    if ns is None:
        return "n/a"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def fmt_cell(value):
    if value is None:
        return "n/a"
    ns, cv = value
    return fmt_time(ns) + ("" if cv is None else f" ±{cv * 100:.0f}%")


def fmt_kib(kib):
    if kib is None:
        return ""
    return f"{kib / 1024:.1f} MiB" if kib >= 1024 else f"{kib} KiB"


def fmt_ratio(x):
    if x is None:
        return "n/a"
    return f"{x:.2f}×" if x < 10 else f"{x:.0f}×"


def load_inprocess(path, clock):
    """(row, n, threads) -> (ns per operation, coefficient of variation).

    One thread: the thread's CPU time per operation (clock "cpu") or the wall clock
    ("real"). Several threads: wall-clock time per call of all threads together.
    """
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    found = defaultdict(dict)
    failed = []
    for run in runs:
        parts = run["run_name"].split("/")
        threads = int(run.get("threads", 1))
        key = (parts[0], int(parts[1]), threads)
        if run.get("error_occurred"):
            failed.append(f"{parts[0]}/{parts[1]}: {run.get('error_message', '')}")
            continue
        aggregate = run.get("aggregate_name", "single")
        if threads > 1:
            ips = run["items_per_second"]
            value = ips if aggregate == "cv" else 1e9 / ips
        else:
            value = run["cpu_time" if clock == "cpu" else "real_time"]
        found[key][aggregate] = value
    table = {}
    for key, aggregates in found.items():
        if "median" in aggregates:
            table[key] = (aggregates["median"], aggregates.get("cv"))
        elif "single" in aggregates:
            table[key] = (aggregates["single"], None)
    return table, failed


def median_cv(values):
    med = statistics.median(values)
    cv = statistics.stdev(values) / statistics.mean(values) if len(values) > 1 else None
    return med, cv


def load_jsonl(path, field):
    """(row, n) -> (median, cv) of `field` over the runs."""
    values = defaultdict(list)
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    run = json.loads(line)
                    values[(run["row"], run["n"])].append(run[field])
    except FileNotFoundError:
        pass
    return {key: median_cv(v) for key, v in values.items()}


def ratio(a, b):
    if a is None or b is None or b[0] <= 0:
        return None
    return a[0] / b[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--clock", choices=("cpu", "real"), default="cpu",
                        help="time of single-threaded rows: CPU time (default) or wall clock")
    args = parser.parse_args()
    results = args.results
    inproc, failed = load_inprocess(f"{results}/inprocess.json", args.clock)
    wall, _ = load_inprocess(f"{results}/inprocess.json", "real")
    fresh = load_jsonl(f"{results}/fresh.jsonl", "load_cpu_ns" if args.clock == "cpu" else "load_ns")
    rss = load_jsonl(f"{results}/rss.jsonl", "rss_kb")
    sizes = sorted({n for (_, n, _) in inproc} | {n for (_, n) in fresh})
    big = max(sizes)

    def rss_of(row):
        value = rss.get((row, big))
        return None if value is None else int(value[0])

    header = ["row"] + [f"N={n:,}" for n in sizes] + [f"peak RSS, N={big:,}", "target"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]

    def section(title):
        lines.append("| **" + title + "** |" + " |" * (len(header) - 1))

    def row(label, cells, rss_text="", target=""):
        lines.append("| " + " | ".join([label] + cells + [rss_text, target]) + " |")

    section(f"Load, repeated in one process ({args.clock} time; median ±CV of the repetitions)")
    for key, label in LOADS:
        row(label, [fmt_cell(inproc.get((key, n, 1))) for n in sizes], fmt_kib(rss_of(key)))
    section(f"Load, one per fresh process ({args.clock} time; median ±CV of the runs)")
    for key, label in LOADS:
        row(label, [fmt_cell(fresh.get((key, n))) for n in sizes])
    section(f"Lookup, per call, shuffled order ({args.clock} time, threads: wall; median ±CV)")
    for key, threads, label in LOOKUPS:
        rss_key = key if threads == 1 else f"{key}/threads:{threads}"
        row(label, [fmt_cell(inproc.get((key, n, threads))) for n in sizes], fmt_kib(rss_of(rss_key)))

    section("Ratios, same run (below 1: ours is faster or smaller)")

    def ratio_row(label, a, b, at=None, limit=None):
        cells, verdict = [], ""
        for n in sizes:
            r = ratio(a(n), b(n))
            cells.append(fmt_ratio(r))
            if limit is not None and n == (at or n) and r is not None:
                verdict = f"≤ {limit:g} at N={n:,}: " + ("met" if r <= limit else "missed")
        row(label, cells, "", verdict)

    ip = lambda key, threads=1: (lambda n: inproc.get((key, n, threads)))
    fr = lambda key: (lambda n: fresh.get((key, n)))
    mid = sorted(sizes)[len(sizes) // 2]
    ratio_row("GetText present / dgettext present", ip("ours:GetText-present"),
              ip("gettext:dgettext-present"), mid, 1)
    ratio_row("GetText present / Qt translate present (stretch)", ip("ours:GetText-present"),
              ip("qt:translate-present"), mid, 1)
    ratio_row("GetText missing / dgettext missing", ip("ours:GetText-missing"),
              ip("gettext:dgettext-missing"), mid, 1)
    ratio_row("GetText missing / Qt translate missing", ip("ours:GetText-missing"),
              ip("qt:translate-missing"))
    ratio_row("GetText + ToMBstring / dgettext present", ip("ours:GetText+ToMBstring"),
              ip("gettext:dgettext-present"))
    ratio_row("GetText + ToMBstring, 4 threads / 1 thread (wall clock)",
              ip("ours:GetText+ToMBstring", 4), lambda n: wall.get(("ours:GetText+ToMBstring", n, 1)))
    ratio_row("LoadLangFile / plain load, in one process", ip("ours:LoadLangFile"),
              ip("plain:load"), mid, 3)
    ratio_row("LoadLangFile / plain load, fresh process", fr("ours:LoadLangFile"),
              fr("plain:load"), mid, 3)
    ratio_row("LoadLangFile / gettext load, fresh process", fr("ours:LoadLangFile"),
              fr("gettext:load"))
    ratio_row("LoadLangFile / Qt load, fresh process", fr("ours:LoadLangFile"), fr("qt:load"))
    ratio_row("SetLangPath / LoadLangFile, in one process", ip("ours:SetLangPath"),
              ip("ours:LoadLangFile"))

    # Growth of the load from one size to the next, divided by the growth of N log N.
    for label, get in (("in one process", ip("ours:LoadLangFile")), ("fresh process", fr("ours:LoadLangFile"))):
        cells, verdict = [], ""
        for i, n in enumerate(sizes):
            if i == 0 or get(n) is None or get(sizes[i - 1]) is None:
                cells.append("")
                continue
            m = sizes[i - 1]
            g = (get(n)[0] / get(m)[0]) / ((n * math.log(n)) / (m * math.log(m)))
            cells.append(fmt_ratio(g))
            verdict = "≤ 1 (N log N): " + ("met" if g <= 1 else "missed")
        row(f"LoadLangFile growth from the previous N ÷ N log N growth, {label}", cells, "", verdict)

    ours_rss, plain_rss = rss_of("ours:LoadLangFile"), rss_of("plain:load")
    rss_ratio = None if not ours_rss or not plain_rss else ours_rss / plain_rss
    row("peak RSS LoadLangFile / plain load", [""] * len(sizes), fmt_ratio(rss_ratio),
        "" if rss_ratio is None else "≤ 2: " + ("met" if rss_ratio <= 2 else "missed"))
    for key, label in (("gettext:dgettext-present", "gettext after every dgettext"),
                       ("qt:translate-present", "Qt after every translate")):
        other = rss_of(key)
        row(f"peak RSS LoadLangFile / {label}", [""] * len(sizes),
            fmt_ratio(None if not ours_rss or not other else ours_rss / other))

    table = "\n".join(lines) + "\n"
    if failed:
        table += "\nCHECK FAILED (rows not timed):\n" + "\n".join("- " + f for f in failed) + "\n"
    with open(f"{results}/table.md", "w", encoding="utf-8") as out:
        out.write(table)
    print(table, end="")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
