#!/usr/bin/env bash
# Builds examples/hello the three ways a programmer takes the library in, in a scratch
# directory, and checks what each program prints under several locales:
#   1. add_subdirectory of the checkout, as shared libraries (BUILD_SHARED_LIBS=ON);
#   2. find_package(Quorvel 1.0) after `cmake --install` of this build into a prefix;
#   3. pkg-config against the same prefix, plus a shared object made of the installed
#      static libraries whole (they must be position-independent).
# Usage: consumer_builds.sh SOURCE_DIR BUILD_DIR CXX
set -euo pipefail
source_dir=$1
build_dir=$2
cxx=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure_and_build() {  # source, build dir, extra cmake arguments...
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$build.log" 2>&1 || { cat "$build.log"; fail "configure $source"; }
    cmake --build "$build" >>"$build.log" 2>&1 || { cat "$build.log"; fail "build $build"; }
}

# The program prints its text in the locale's code; compare it as UTF-8.
expect_output() {  # program, locale, code, expected UTF-8 text
    local program=$1 locale=$2 code=$3 expected=$4 actual
    actual=$(LANGUAGE= LC_ALL=$locale "$program" | iconv -f "$code" -t UTF-8) || fail "$program under $locale"
    [ "$actual" = "$expected" ] || fail "$program under $locale printed '$actual', expected '$expected'"
}

check_hello() {  # program
    expect_output "$1" en_US.UTF-8 UTF-8 "Hello, world!"
    expect_output "$1" de_DE.UTF-8 UTF-8 "Hallo, Welt!"
    expect_output "$1" ja_JP.EUC-JP EUC-JP "こんにちは、世界！"
    expect_output "$1" C ASCII "Hello, world!"  # no file fits: the English one
    echo "ok: $1"
}

# 1. add_subdirectory, shared libraries. Only the library is built: no tests, no Qt.
mkdir -p "$scratch/consumer"
cat >"$scratch/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(Consumer LANGUAGES CXX)
add_subdirectory("$source_dir" quorvel)
add_subdirectory("$source_dir/examples/hello" hello)
CMAKE
configure_and_build "$scratch/consumer" "$scratch/by-subdirectory" -DBUILD_SHARED_LIBS=ON
if ninja -C "$scratch/by-subdirectory" -t targets all | grep -Eq '^(test_|quorvel_demo|quorvel_app)'; then
    fail "add_subdirectory builds the library's tests or demonstration"
fi
ls "$scratch/by-subdirectory"/quorvel/src/quorvel/mutilang/libquorvel_mutilang.so* >/dev/null ||
    fail "BUILD_SHARED_LIBS=ON did not make shared libraries"
check_hello "$scratch/by-subdirectory/hello/hello"

# 2. find_package after an install of this build.
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install"
[ -f "$prefix/include/quorvel/mutilang/muti_lang_base.h" ] || fail "headers not installed under include/quorvel"
[ -f "$prefix/include/quorvel/translator.h" ] || fail "<quorvel/translator.h> not installed"
configure_and_build "$source_dir/examples/hello" "$scratch/by-find-package" -DCMAKE_PREFIX_PATH="$prefix"
check_hello "$scratch/by-find-package/hello"

# 3. pkg-config against the same prefix.
pc_dir=$(dirname "$(find "$prefix" -name quorvel.pc)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs quorvel) || fail "pkg-config quorvel"
mkdir -p "$scratch/by-pkg-config"
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++20 "$source_dir/examples/hello/hello.cpp" $flags -o "$scratch/by-pkg-config/hello" ||
    fail "compile hello with pkg-config flags"
cp -r "$source_dir/examples/hello/lang" "$scratch/by-pkg-config/"
check_hello "$scratch/by-pkg-config/hello"

libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir quorvel)
"$cxx" -shared -o "$scratch/libwhole.so" -Wl,--whole-archive "$libdir"/libquorvel_*.a \
    -Wl,--no-whole-archive -pthread || fail "the installed static libraries do not link into a shared object"
echo "ok: static libraries link into a shared object"
