#!/usr/bin/env python3
"""Turns the results of bench/run.sh into tables (Markdown), with ratios and targets.

    report.py RESULTS [MORE_RESULTS ...] [--clock=cpu|real]

Reads from each results directory: machine.json (what the run was made on),
inprocess-MODE.json and gettext-load-MODE.json (Google Benchmark, repetitions with
aggregates; MODE is multi or single), fresh.jsonl (one load per fresh process, several
runs per mode) and rss.jsonl (peak and steady resident memory of each row at the largest
N, in fresh processes). Prints the machine, one table per mode and the targets for the
last directory given; with several directories also the spread of every target ratio
over the runs. Writes the same text to LAST/table.md. Exits non-zero when any row
failed its check.

Single-threaded rows show CPU time by default: on a shared machine the wall clock
counts the other tenants too. Rows with several threads always show the wall clock, and
the throughput of threads is compared with one thread's wall clock.
"""

import argparse
import json
import math
import os
import statistics
import sys
from collections import defaultdict

MODES = [
    ("multi", "Multi-threaded process (a helper thread started and joined before the rows; "
              "the targets hold here)"),
    ("single", "Single-threaded process (the locks' shortcut for a process with one thread)"),
]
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
    ("ours:GetText-missing", 1, "ours: GetText, missing (report included)"),
    ("gettext:dgettext-missing", 1, "gettext: dgettext, missing"),
    ("qt:translate-missing", 1, "Qt: translate, missing"),
    ("ours:GetText+ToMBstring", 1, "ours: GetText + ToMBstring (C.UTF-8), 1 thread"),
    ("ours:GetText-present", 2, "ours: GetText present, 2 threads on one manager (per call, all threads)"),
    ("ours:GetText-present", 4, "ours: GetText present, 4 threads on one manager (per call, all threads)"),
    ("ours:GetText+ToMBstring", 2, "ours: GetText + ToMBstring, 2 threads (per call, all threads)"),
    ("ours:GetText+ToMBstring", 4, "ours: GetText + ToMBstring, 4 threads (per call, all threads)"),
    ("ours:text-present", 1, "ours: Translator::text (UTF-8), present"),
    ("ours:text16-present", 1, "ours: Translator::text16 (UTF-16), present"),
    ("ours:text-missing", 1, "ours: Translator::text, missing (two languages, then the tag)"),
    ("ours:text-present", 2, "ours: Translator::text present, 2 threads (per call, all threads)"),
    ("ours:text-present", 4, "ours: Translator::text present, 4 threads (per call, all threads)"),
    ("ours:plural", 1, "ours: Translator::plural (count 0..999, English)"),
    ("gettext:ngettext", 1, "gettext: dngettext"),
    ("ours:format_plural", 1, "ours: Translator::format_plural, the count as {0}"),
    ("qt:tr-n", 1, "Qt: tr(source, nullptr, n) with %n (QCoreApplication::translate)"),
    ("gettext:ngettext+snprintf", 1, "gettext: dngettext + snprintf of its %d"),
]
TARGET_N = 10000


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
    return f"{kib / 1024:.1f} MiB" if abs(kib) >= 1024 else f"{kib} KiB"


def fmt_ratio(x, digits=2):
    if x is None:
        return "n/a"
    if x >= 10:
        return f"{x:.0f}×"
    return f"{x:.{digits}f}×" if digits == 2 else f"{x:.{digits}g}×"


def median_cv(values):
    med = statistics.median(values)
    cv = statistics.stdev(values) / statistics.mean(values) if len(values) > 1 else None
    return med, cv


def load_inprocess(paths, clock):
    """(row, n, threads) -> (ns per operation, coefficient of variation).

    One thread: the thread's CPU time per operation (clock "cpu") or the wall clock
    ("real"). Several threads: wall-clock time per call of all threads together.
    """
    found = defaultdict(dict)
    failed = []
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            runs = json.load(f)["benchmarks"]
        for run in runs:
            parts = run["run_name"].split("/")
            threads = int(run.get("threads", 1))
            key = (parts[0], int(parts[1]), threads)
            if run.get("error_occurred"):
                failed.append(f"{parts[0]}/{parts[1]} ({threads} threads): "
                              f"{run.get('error_message', '')}")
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


def load_jsonl(path, mode, field):
    """(row, n) -> (median, cv) of `field` over the runs made in `mode`."""
    values = defaultdict(list)
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    run = json.loads(line)
                    if run.get("mode", "multi") == mode and field in run:
                        values[(run["row"], run["n"])].append(run[field])
    except FileNotFoundError:
        pass
    return {key: median_cv(v) for key, v in values.items()}


def ratio(a, b):
    if a is None or b is None or b[0] <= 0:
        return None
    return a[0] / b[0]


class Run:
    """The figures of one results directory in one mode."""

    def __init__(self, results, mode, clock):
        self.mode = mode
        paths = [f"{results}/inprocess-{mode}.json", f"{results}/gettext-load-{mode}.json"]
        self.inproc, self.failed = load_inprocess(paths, clock)
        self.wall, _ = load_inprocess(paths, "real")
        load_field = "load_cpu_ns" if clock == "cpu" else "load_ns"
        self.fresh = load_jsonl(f"{results}/fresh.jsonl", mode, load_field)
        self.rss = load_jsonl(f"{results}/rss.jsonl", mode, "rss_kb")
        self.steady = load_jsonl(f"{results}/rss.jsonl", mode, "steady_kb")
        self.sizes = sorted({n for (_, n, _) in self.inproc} | {n for (_, n) in self.fresh})
        self.big = max(self.sizes) if self.sizes else None

    def ip(self, key, threads=1):
        return lambda n: self.inproc.get((key, n, threads))

    def ip_wall(self, key, threads=1):
        return lambda n: self.wall.get((key, n, threads))

    def fr(self, key):
        return lambda n: self.fresh.get((key, n))

    def peak(self, row):
        value = self.rss.get((row, self.big))
        return None if value is None else int(value[0])

    def steady_of(self, row):
        value = self.steady.get((row, self.big))
        return None if value is None else int(value[0])

    def growth(self, get, n):
        """Growth of a load from the previous size to n, divided by N log N's growth."""
        i = self.sizes.index(n) if n in self.sizes else 0
        if i == 0 or get(n) is None or get(self.sizes[i - 1]) is None:
            return None
        m = self.sizes[i - 1]
        return (get(n)[0] / get(m)[0]) / ((n * math.log(n)) / (m * math.log(m)))

    def targets(self):
        """(label, value, limit, at_most) for every target; value None when not measured."""
        n = TARGET_N
        big = self.big
        present, one_thread = self.ip("ours:GetText-present"), self.ip_wall("ours:GetText-present")
        plain_steady, ours_peak = self.steady_of("plain:load"), self.peak("ours:LoadLangFile")
        four = self.ip("ours:GetText-present", 4)(n)
        return [
            ("GetText present / Qt translate present",
             ratio(present(n), self.ip("qt:translate-present")(n)), 0.5, True),
            ("GetText missing / dgettext missing",
             ratio(self.ip("ours:GetText-missing")(n), self.ip("gettext:dgettext-missing")(n)),
             0.5, True),
            ("GetText missing / Qt translate missing",
             ratio(self.ip("ours:GetText-missing")(n), self.ip("qt:translate-missing")(n)),
             1.5, True),
            ("GetText + ToMBstring / GetText alone",
             ratio(self.ip("ours:GetText+ToMBstring")(n), present(n)), 2, True),
            ("Translator::text present / GetText + ToMBstring (C.UTF-8)",
             ratio(self.ip("ours:text-present")(n), self.ip("ours:GetText+ToMBstring")(n)), 1, True),
            ("Translator::text16 present / GetText + ToMBstring (C.UTF-8)",
             ratio(self.ip("ours:text16-present")(n), self.ip("ours:GetText+ToMBstring")(n)), 1,
             True),
            ("Translator::plural / dngettext",
             ratio(self.ip("ours:plural")(n), self.ip("gettext:ngettext")(n)), 1, True),
            ("Translator::format_plural / Qt tr with %n",
             ratio(self.ip("ours:format_plural")(n), self.ip("qt:tr-n")(n)), 1, True),
            ("LoadLangFile / plain load, repeated in one process",
             ratio(self.ip("ours:LoadLangFile")(n), self.ip("plain:load")(n)), 2.5, True),
            ("LoadLangFile / plain load, fresh process",
             ratio(self.fr("ours:LoadLangFile")(n), self.fr("plain:load")(n)), 1.5, True),
            (f"LoadLangFile growth to N={big:,} ÷ N log N growth, in one process",
             self.growth(self.ip("ours:LoadLangFile"), big), 1, True),
            (f"LoadLangFile growth to N={big:,} ÷ N log N growth, fresh process",
             self.growth(self.fr("ours:LoadLangFile"), big), 1, True),
            (f"peak RSS LoadLangFile / plain load's steady state, N={big:,}",
             None if not ours_peak or not plain_steady else ours_peak / plain_steady, 2, True),
            ("GetText present throughput, 4 threads / 1 thread (wall clock)",
             ratio(one_thread(n), four), 1.5, False),
        ]


def verdict(value, limit, at_most):
    if value is None:
        return "not measured"
    met = value <= limit if at_most else value >= limit
    if met:
        return "met"
    by = (value / limit if at_most else limit / value) - 1
    return f"missed by {by * 100:.0f}%" if by >= 0.1 else f"missed by {by * 100:.1f}%"


def mode_table(run, clock):
    sizes, big = run.sizes, run.big
    header = (["row"] + [f"N={n:,}" for n in sizes]
              + [f"peak RSS, N={big:,}", f"steady RSS, N={big:,}", "target"])
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]

    def section(title):
        lines.append("| **" + title + "** |" + " |" * (len(header) - 1))

    def row(label, cells, peak="", steady="", target=""):
        lines.append("| " + " | ".join([label] + cells + [peak, steady, target]) + " |")

    section(f"Load, repeated in one process ({clock} time; median ±CV of the repetitions)")
    for key, label in LOADS:
        row(label, [fmt_cell(run.inproc.get((key, n, 1))) for n in sizes],
            fmt_kib(run.peak(key)), fmt_kib(run.steady_of(key)))
    section(f"Load, one per fresh process ({clock} time; median ±CV of the runs)")
    for key, label in LOADS:
        row(label, [fmt_cell(run.fresh.get((key, n))) for n in sizes])
    section(f"Lookup, per call, shuffled order ({clock} time, threads: wall; median ±CV)")
    for key, threads, label in LOOKUPS:
        if run.mode == "single" and threads > 1:
            continue
        rss_key = key if threads == 1 else f"{key}/threads:{threads}"
        row(label, [fmt_cell(run.inproc.get((key, n, threads))) for n in sizes],
            fmt_kib(run.peak(rss_key)), fmt_kib(run.steady_of(rss_key)))

    section("Ratios, same run (below 1: ours is faster or smaller)")

    def ratio_row(label, a, b, limit=None, at_most=True):
        cells, target = [], ""
        for n in sizes:
            r = ratio(a(n), b(n))
            cells.append(fmt_ratio(r))
            if limit is not None and n == TARGET_N:
                sign = "≤" if at_most else "≥"
                target = f"{sign} {limit:g} at N={n:,}: {verdict(r, limit, at_most)}"
        row(label, cells, "", "", target)

    multi = run.mode == "multi"
    present = run.ip("ours:GetText-present")
    ratio_row("GetText present / Qt translate present", present,
              run.ip("qt:translate-present"), 0.5 if multi else None)
    ratio_row("GetText present / dgettext present", present, run.ip("gettext:dgettext-present"))
    ratio_row("GetText missing / dgettext missing", run.ip("ours:GetText-missing"),
              run.ip("gettext:dgettext-missing"), 0.5 if multi else None)
    ratio_row("GetText missing / Qt translate missing", run.ip("ours:GetText-missing"),
              run.ip("qt:translate-missing"), 1.5 if multi else None)
    ratio_row("GetText + ToMBstring / GetText alone", run.ip("ours:GetText+ToMBstring"), present,
              2 if multi else None)
    ratio_row("GetText + ToMBstring / dgettext present", run.ip("ours:GetText+ToMBstring"),
              run.ip("gettext:dgettext-present"))
    to_utf8 = run.ip("ours:GetText+ToMBstring")
    ratio_row("Translator::text present / GetText + ToMBstring", run.ip("ours:text-present"),
              to_utf8, 1 if multi else None)
    ratio_row("Translator::text16 present / GetText + ToMBstring",
              run.ip("ours:text16-present"), to_utf8, 1 if multi else None)
    ratio_row("Translator::text missing (two languages tried) / GetText missing (one)",
              run.ip("ours:text-missing"), run.ip("ours:GetText-missing"))
    ratio_row("Translator::plural / dngettext", run.ip("ours:plural"),
              run.ip("gettext:ngettext"), 1 if multi else None)
    ratio_row("Translator::format_plural / Qt tr with %n", run.ip("ours:format_plural"),
              run.ip("qt:tr-n"), 1 if multi else None)
    ratio_row("Translator::format_plural / dngettext + snprintf", run.ip("ours:format_plural"),
              run.ip("gettext:ngettext+snprintf"))
    if multi:
        for key, label in (("ours:GetText-present", "GetText present"),
                           ("ours:GetText+ToMBstring", "GetText + ToMBstring")):
            for threads in (2, 4):
                ratio_row(f"{label} throughput, {threads} threads / 1 thread (wall clock)",
                          run.ip_wall(key), run.ip(key, threads),
                          1.5 if key == "ours:GetText-present" and threads == 4 else None,
                          at_most=False)
    ratio_row("LoadLangFile / plain load, in one process", run.ip("ours:LoadLangFile"),
              run.ip("plain:load"), 2.5 if multi else None)
    ratio_row("LoadLangFile / plain load, fresh process", run.fr("ours:LoadLangFile"),
              run.fr("plain:load"), 1.5 if multi else None)
    ratio_row("LoadLangFile / gettext load, fresh process", run.fr("ours:LoadLangFile"),
              run.fr("gettext:load"))
    ratio_row("LoadLangFile / Qt load, fresh process", run.fr("ours:LoadLangFile"),
              run.fr("qt:load"))
    ratio_row("SetLangPath / LoadLangFile, in one process", run.ip("ours:SetLangPath"),
              run.ip("ours:LoadLangFile"))
    # The plain baseline's growth beside ours: what the memory hierarchy alone adds.
    for who, key in (("LoadLangFile", "ours:LoadLangFile"), ("plain load", "plain:load")):
        for label, get in (("in one process", run.ip(key)), ("fresh process", run.fr(key))):
            cells, target = [], ""
            for n in sizes:
                g = run.growth(get, n)
                cells.append("" if g is None else fmt_ratio(g))
                if multi and who == "LoadLangFile" and n == big and g is not None:
                    target = f"≤ 1 (N log N): {verdict(g, 1, True)}"
            row(f"{who} growth from the previous N ÷ N log N growth, {label}", cells, "", "",
                target)

    ours_peak = run.peak("ours:LoadLangFile")
    for base, label, limit in (("plain:load", "plain load's peak", None),
                               ("plain:load", "plain load's steady state", 2 if multi else None)):
        other = run.peak(base) if "peak" in label else run.steady_of(base)
        r = None if not ours_peak or not other else ours_peak / other
        target = "" if limit is None else f"≤ {limit:g}: {verdict(r, limit, True)}"
        row(f"peak RSS LoadLangFile / {label}", [""] * len(sizes), fmt_ratio(r), "", target)
    for key, label in (("gettext:dgettext-present", "gettext after every dgettext"),
                       ("qt:translate-present", "Qt after every translate")):
        other = run.peak(key)
        row(f"peak RSS LoadLangFile / {label}", [""] * len(sizes),
            fmt_ratio(None if not ours_peak or not other else ours_peak / other))
    return "\n".join(lines) + "\n"


def machine_text(results):
    try:
        with open(f"{results}/machine.json", encoding="utf-8") as f:
            m = json.load(f)
    except FileNotFoundError:
        return "Machine: not recorded.\n"
    guest = f"{m['hypervisor']} guest, " if m.get("hypervisor") else ""
    l2 = f" (L2 {m['l2']})" if m.get("l2") else ""
    return (f"Machine: {guest}{m['cores']} cores of {m['cpu']}{l2}, {m['memory']}, "
            f"{m['os']}, Linux {m['kernel']}, {m['compiler']} -O3 -DNDEBUG, glibc {m['glibc']}, "
            f"Qt {m['qt']}, Google Benchmark {m['benchmark']}. Commit {m['commit']}, "
            f"{m['date']}; load average {m['load_start']} at the start, "
            f"{m.get('load_end', 'n/a')} at the end.\n")


def targets_table(run):
    lines = [f"| target (multi-threaded process, N={TARGET_N:,} unless said) | measured | limit "
             "| verdict |", "|---|---|---|---|"]
    for label, value, limit, at_most in run.targets():
        sign = "≤" if at_most else "≥"
        lines.append(f"| {label} | {fmt_ratio(value, 3)} | {sign} {limit:g} | "
                     f"{verdict(value, limit, at_most)} |")
    return "\n".join(lines) + "\n"


def spread_table(runs):
    header = (["target (multi-threaded process)"] + [f"run {i + 1}" for i in range(len(runs))]
              + ["spread", "limit", "met in"])
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    per_run = [run.targets() for run in runs]
    for t, (label, _, limit, at_most) in enumerate(per_run[0]):
        values = [targets[t][1] for targets in per_run]
        known = [v for v in values if v is not None]
        spread = f"{fmt_ratio(min(known), 3)} – {fmt_ratio(max(known), 3)}" if known else "n/a"
        met = sum(1 for v in known if (v <= limit if at_most else v >= limit))
        sign = "≤" if at_most else "≥"
        lines.append("| " + " | ".join([label] + [fmt_ratio(v, 3) for v in values]
                                       + [spread, f"{sign} {limit:g}",
                                          f"{met} of {len(values)}"]) + " |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", nargs="+")
    parser.add_argument("--clock", choices=("cpu", "real"), default="cpu",
                        help="time of single-threaded rows: CPU time (default) or wall clock")
    args = parser.parse_args()
    for results in args.results:
        if not os.path.isdir(results):
            parser.error(f"no results directory {results}")
    last = args.results[-1]
    out = [machine_text(last)]
    failed = []
    for mode, title in MODES:
        run = Run(last, mode, args.clock)
        failed += [f"{mode}: {f}" for f in run.failed]
        if not run.sizes:
            out.append(f"\n### {title}\n\nNo results.\n")
            continue
        out.append(f"\n### {title}\n\n" + mode_table(run, args.clock))
    multi = Run(last, "multi", args.clock)
    if multi.sizes:
        out.append("\n### Targets\n\n" + targets_table(multi))
    if len(args.results) > 1:
        runs = [Run(results, "multi", args.clock) for results in args.results]
        out.append(f"\n### Spread of the target ratios over {len(runs)} runs\n\n"
                   + spread_table(runs))
        out.append("".join(f"\nrun {i + 1}: " + machine_text(r).split(". Commit ")[1]
                           for i, r in enumerate(args.results)
                           if ". Commit " in machine_text(r)))
    text = "".join(out)
    if failed:
        text += "\nCHECK FAILED (rows not timed):\n" + "\n".join("- " + f for f in failed) + "\n"
    with open(f"{last}/table.md", "w", encoding="utf-8") as f:
        f.write(text)
    print(text, end="")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
