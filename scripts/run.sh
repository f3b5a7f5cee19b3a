#!/usr/bin/env bash
# Sets up, builds and starts the demonstration program from the repository root, so
# that it finds ./lang; arguments go to the program (see --help). Without a display it
# runs under Xvfb, saves a screenshot of the screen after start-up, closes the program
# and prints the picture's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
cmake --build build/release -j "$(nproc)" --target quorvel_demo

program=build/release/app/quorvel_demo
if [ ! -x "$program" ]; then
    echo "The library is built; the demonstration program is not built yet."
    exit 0
fi

if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
    exec "$program" "$@"
fi

shot="$PWD/build/screenshot.png"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY=$display "$program" "$@" &
program_pid=$!
sleep 3
DISPLAY=$display import -window root "$shot"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
echo "Screenshot of the demonstration: $shot"
