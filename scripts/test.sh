#!/usr/bin/env bash
# Sets up, builds and runs every test: a check of the code's formatting, a normal build,
# a build under AddressSanitizer + UndefinedBehaviorSanitizer with LeakSanitizer, every
# test of the library under ThreadSanitizer (GCC) and its thread tests under clang's, a
# bounded run of every fuzz target, and the translator's tool's check of the shipped
# language files.
# Warnings are errors. Stops at the first failure with a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "build/$dir" -G Ninja -DQUORVEL_WERROR=ON "$@" >/dev/null
    cmake --build "build/$dir" -j "$jobs"
}

run_ctest() {
    local dir=$1
    shift
    ctest --test-dir "build/$dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
}

echo "== Formatting (.clang-format)"
find . -path ./build -prune -o -path './.*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror

echo "== normal build"
# The benchmarks are built (not run) here too, so that they keep compiling.
configure_and_build normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCH=ON
run_ctest normal

echo "== Shipped language files, checked by quorvel-lang as the library reads them"
# Against the American English file and each file's own locale; an error fails the run.
build/normal/tools/quorvel-lang check --reference lang/en_US.lang --own-locale lang/*.lang

echo "== AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer"
configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    run_ctest asan

# The demonstration's tests stay out: Qt is not built with ThreadSanitizer, which then
# cannot see Qt's own synchronisation and reports races that are none. The translator's
# tool is single-threaded and tested in the other builds.
echo "== ThreadSanitizer (every test of the library)"
configure_and_build tsan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread -DQUORVEL_BUILD_APP=OFF \
    -DQUORVEL_BUILD_TOOLS=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" run_ctest tsan

# Clang instruments atomics and fences on its own terms (and names the sanitizer
# differently to the code): the library's thread tests again, built with clang. Only the
# library's test programs are built.
echo "== ThreadSanitizer with clang (the library's thread tests)"
CC=clang CXX=clang++ cmake -S . -B build/tsan-clang -G Ninja -DQUORVEL_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread -DQUORVEL_BUILD_APP=OFF \
    -DQUORVEL_BUILD_TOOLS=OFF -DQUORVEL_BUILD_EXAMPLES=OFF -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan-clang -j "$jobs" --target test_platform test_smart test_container \
    test_strtok test_catalog test_mutilang mutilang_exit_cases test_messages
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" run_ctest tsan-clang -R Thread

if [ -d fuzz ]; then
    echo "== Fuzzing: a bounded run of every target (scripts/fuzz.sh runs one for long)"
    CC=clang CXX=clang++ configure_and_build fuzz -DCMAKE_BUILD_TYPE=Debug \
        -DQUORVEL_BUILD_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF \
        -DQUORVEL_BUILD_EXAMPLES=OFF -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_TOOLS=ON
    run_ctest fuzz
fi
