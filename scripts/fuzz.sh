#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, on a copy of its seed corpus that keeps
# growing between runs (build/fuzz/fuzz/corpus_<target>), and prints libFuzzer's final
# statistics. Findings (crash-*, leak-*, timeout-*) are written to build/fuzz/findings/.
#
#   scripts/fuzz.sh TARGET SECONDS     TARGET: catalog_reader, language_manager,
#                                      tokenizer, conversions, load_differential,
#                                      compiled_differential, compiled_reader or
#                                      po_catalog
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
    exit 2
fi
target=$1
seconds=$2
if [ ! -d "fuzz/corpus/$target" ]; then
    echo "no fuzz target '$target' (see fuzz/corpus/)" >&2
    exit 2
fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WERROR=ON \
    -DQUORVEL_BUILD_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF \
    -DQUORVEL_BUILD_EXAMPLES=OFF -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"

# The registered test holds the options of the bounded run; only the time differs.
options=$(ctest --test-dir "$build" -R "^fuzz_${target}\$" --show-only=json-v1 |
    python3 -c 'import json,sys; t=json.load(sys.stdin)["tests"][0]; print("\n".join(t["command"][1:]))')
mkdir -p "$build/findings"
args=()
while IFS= read -r option; do
    case $option in
        -max_total_time=*) args+=("-max_total_time=$seconds") ;;
        *) args+=("$option") ;;
    esac
done <<<"$options"
exec "$build/fuzz/fuzz_$target" -artifact_prefix="$build/findings/" "${args[@]}"
