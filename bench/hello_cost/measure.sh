#!/usr/bin/env bash
# The cost of hello to a programmer, with quorvel::Translator (examples/hello) and with
# GNU gettext (hello_gettext.cpp, the same program): its lines, the lines the
# preprocessor makes of it, and its compile time (g++ -c, median of RUNS). Both programs
# are built and run under three locales first, to show that they print the same.
# Usage: bench/hello_cost/measure.sh [BUILD_DIR]   (a configured build of this checkout;
# default build/normal). Knob: RUNS (7).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/normal}
runs=${RUNS:-7}
cxx=${CXX:-g++}
flags=(-std=c++20 -O2 -Isrc)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Both programs, each with its texts beside it.
cmake --build "$build" --target quorvel_translator >/dev/null
libs=()
for module in translator mutilang catalog strtok smart platform messages; do
    libs+=("$(find "$build/src/quorvel/$module" -name "libquorvel_$module.*" | head -1)")
done
# The translator and the messages module link ICU (plural rules, message patterns).
"$cxx" "${flags[@]}" examples/hello/hello.cpp "${libs[@]}" $(pkg-config --libs icu-i18n icu-uc) \
    -pthread -o "$scratch/hello"
cp -r examples/hello/lang "$scratch/"
"$cxx" "${flags[@]}" bench/hello_cost/hello_gettext.cpp -o "$scratch/hello_gettext"
for language in de ja; do
    mkdir -p "$scratch/locale/$language/LC_MESSAGES"
    msgfmt --check -o "$scratch/locale/$language/LC_MESSAGES/hello.mo" "bench/hello_cost/po/$language.po"
done
for locale in en_US.UTF-8 de_DE.UTF-8 ja_JP.UTF-8; do
    ours=$(env -u LANGUAGE LC_ALL=$locale "$scratch/hello")
    theirs=$(env -u LANGUAGE LC_ALL=$locale "$scratch/hello_gettext")
    [ "$ours" = "$theirs" ] || { echo "under $locale: '$ours' against gettext's '$theirs'" >&2; exit 1; }
done

code_lines() {  # lines that are neither blank nor comments only
    grep -cvE '^[[:space:]]*(//.*)?$' "$1"
}
preprocessed() {
    "$cxx" "${flags[@]}" -E "$1" | wc -l
}
compile_seconds() {  # median of $runs compilations to an object file
    for _ in $(seq "$runs"); do
        /usr/bin/time -f %e "$cxx" "${flags[@]}" -c "$1" -o "$scratch/out.o" 2>&1 >/dev/null
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

printf '| hello | lines | code lines | preprocessed lines | compile (g++ -O2 -c, median of %s) |\n' "$runs"
printf '|---|---|---|---|---|\n'
for program in examples/hello/hello.cpp bench/hello_cost/hello_gettext.cpp; do
    printf '| %s | %s | %s | %s | %s s |\n' "$program" "$(wc -l <"$program")" \
        "$(code_lines "$program")" "$(preprocessed "$program")" "$(compile_seconds "$program")"
done
