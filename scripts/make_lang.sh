#!/usr/bin/env bash
# Builds the shipped language files from their UTF-8 sources with the translator's tool:
# each lang/source/<name>.txt is checked as the library will read it (against the
# American English source, and against the code of the locale its head names, which is
# what the language chooser selects) and, when it has no errors, converted to
# lang/<name>.lang (UTF-16 little-endian with a byte-order mark).
#
# Usage: scripts/make_lang.sh [SOURCE.txt ...]   (default: every lang/source/*.txt)
# The tool is built in build/release unless QUORVEL_LANG names one.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${QUORVEL_LANG:-build/release/tools/quorvel-lang}
if [ ! -x "$tool" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build build/release --target quorvel-lang -j "$(nproc)"
fi

if [ $# -eq 0 ]; then
    set -- lang/source/*.txt
fi
"$tool" check --reference lang/source/en_US.txt --own-locale "$@"
for source in "$@"; do
    target="lang/$(basename "$source" .txt).lang"
    "$tool" convert "$source" "$target"
    echo "$source -> $target"
done
