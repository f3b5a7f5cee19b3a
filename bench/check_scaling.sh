#!/usr/bin/env bash
# The time and peak memory of quorvel-lang check and convert as files grow, beside the
# library's own load of the same files: each row in fresh processes, the shortest wall
# time and the peak resident size (/usr/bin/time) of RUNS runs.
#
# Rows, for references of N tags (tags Section<s>->Label<l>, texts of 30 to 50 characters
# with an accelerator, a printf directive or a pattern argument in some):
#   empty      a nearly empty translation (one tag) checked against the reference: N
#              missing tags, of which the first 20 are shown
#   full       a complete translation (every text changed) checked against the reference:
#              every text compared
#   duplicates one file of N entries of one tag, no reference
#   alone      the reference checked alone; beside it the library's load of it
#   to .po     convert of the reference to a bilingual .po (with itself as reference)
#   from .po   convert of that .po back to a language file
#
# Knobs (environment): SIZES (5000 10000 20000 40000 200000), RUNS (3), LARGE (a size for
# the memory rows only, such as 1400000 for a file of 175 MB; none by default), BUILD
# (build/bench-check), DATA (build/check-scaling). Prints a Markdown table with the machine,
# also written to DATA/table.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

sizes=${SIZES:-5000 10000 20000 40000 200000}
runs=${RUNS:-3}
large=${LARGE:-}
build=${BUILD:-build/bench-check}
data=${DATA:-build/check-scaling}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Without -Werror: GCC 12 warns falsely (-Wrestrict) on some string code at -O3.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF -DQUORVEL_BUILD_EXAMPLES=OFF \
    -DQUORVEL_WERROR=OFF "${launcher[@]}" >/dev/null
ninja -C "$build" -j2 quorvel-lang quorvel_load_peak >/dev/null
tool=$build/tools/quorvel-lang
load=$build/bench/quorvel_load_peak

mkdir -p "$data"

# Writes ref_N.lang, full_N.lang, empty_N.lang and dup_N.lang for each size.
make_files() {
    python3 - "$data" "$@" <<'PYTHON'
import os, sys

out = sys.argv[1]
WORDS = ("Open", "file", "Save", "Größe", "Menü", "naïve", "window", "Print", "文件", "設定",
         "Undo", "change", "search", "the", "program", "data", "View", "Zoom", "Cancel")

def text(i, translated):
    words = [WORDS[(i * 7 + k * 3) % len(WORDS)] for k in range(6)]
    body = " ".join(words)
    if translated:
        body = body.upper()
    kind = i % 4
    if kind == 0:
        return "&" + body
    if kind == 1:
        return body + " (%d of %s)"
    if kind == 2:
        return body + " {count}"
    return body

def write(path, head, entries):
    lines = ["\ufeff(" + head[0] + ")", "[" + head[1] + "]", "{"]
    lines += ['  [%s]="%s"' % entry for entry in entries]
    lines.append("}")
    with open(path, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode("utf-16-le"))

def tag(i):
    return "Section%d->Label%d" % (i // 100, i % 100)

for n in map(int, sys.argv[2:]):
    ref = os.path.join(out, "ref_%d.lang" % n)
    if os.path.exists(ref):
        continue
    write(ref, ("English", "en_US"), [(tag(i), text(i, False)) for i in range(n)])
    write(os.path.join(out, "full_%d.lang" % n), ("Deutsch", "de_DE"),
          [(tag(i), text(i, True)) for i in range(n)])
    write(os.path.join(out, "empty_%d.lang" % n), ("Deutsch", "de_DE"), [(tag(0), "X")])
    write(os.path.join(out, "dup_%d.lang" % n), ("Deutsch", "de_DE"),
          [("Same", "text %d" % i) for i in range(n)])
PYTHON
}

# "SECONDS PEAK_KIB" of a command: the shortest wall time and the largest peak of RUNS runs
# (a check that finds errors exits with 2, which is no failure here).
measure() {
    local best="" peak=0 seconds kib stats=$data/.time
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$stats" "$@" >/dev/null 2>&1 || true
        read -r seconds kib < <(tail -1 "$stats")
        if [ -z "$best" ] || awk "BEGIN {exit !($seconds < $best)}"; then best=$seconds; fi
        if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
    done
    echo "$best $peak"
}

mib() { awk "BEGIN {printf \"%.1f\", $1 / 1024}"; }

machine() {
    local cpu mem
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
    mem=$(awk '/^MemTotal:/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
    echo "$cpu, $(nproc) cores, $mem, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# shellcheck disable=SC2086  # the sizes are words
make_files $sizes $large
{
    echo "Machine: $(machine); $(git describe --always --dirty 2>/dev/null || echo unknown)"
    echo
    echo "| tags | file MiB | empty s | full s | duplicates s | alone s / MiB | library load MiB | alone / load | to .po s / MiB | from .po s / MiB |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for n in $sizes $large; do
        ref=$data/ref_$n.lang
        size=$(stat -c %s "$ref")
        library=$("$load" "$ref" | cut -d' ' -f2)
        read -r alone alonePeak <<<"$(measure "$tool" check "$ref")"
        read -r toPo toPoPeak <<<"$(measure "$tool" convert "$ref" "$data/ref_$n.po" --reference "$ref")"
        read -r fromPo fromPoPeak <<<"$(measure "$tool" convert "$data/ref_$n.po" "$data/back_$n.lang")"
        if [ "$n" = "$large" ]; then
            empty=-; full=-; duplicates=-
        else
            empty=$(measure "$tool" check "$data/empty_$n.lang" --reference "$ref" | cut -d' ' -f1)
            full=$(measure "$tool" check "$data/full_$n.lang" --reference "$ref" | cut -d' ' -f1)
            duplicates=$(measure "$tool" check "$data/dup_$n.lang" | cut -d' ' -f1)
        fi
        ratio=$(awk "BEGIN {printf \"%.2f\", $alonePeak / $library}")
        echo "| $n | $(mib $((size / 1024))) | $empty | $full | $duplicates | $alone / $(mib "$alonePeak") | $(mib "$library") | $ratio | $toPo / $(mib "$toPoPeak") | $fromPo / $(mib "$fromPoPeak") |"
    done
} | tee "$data/table.md"
