#!/usr/bin/env bash
# Builds examples/hello the three ways a programmer takes the library in, in a scratch
# directory, and checks what each program prints under several locales:
#   1. add_subdirectory of the checkout, as shared libraries (BUILD_SHARED_LIBS=ON), which
#      installs nothing of the library with the including project;
#   2. find_package(Quorvel 1.0) after `cmake --install` of this build into a prefix;
#   3. pkg-config against the same prefix, plus a shared object made of the installed
#      static libraries whole (they must be position-independent);
#   4. a shared install (BUILD_SHARED_LIBS=ON) configured by the README's command with Qt
#      and Google Benchmark hidden, into a prefix of its own: hello built against it and
#      the installed quorvel-lang run with no LD_LIBRARY_PATH, the tool also after the
#      prefix has moved. hello is installed there too: its compiled language files must
#      be fresh (quorvel-lang check says nothing of them), also under DESTDIR and after
#      the move.
# In 1 and 2, hello's quorvel_check_languages test passes under ctest; in 2, a copy of
# hello that asks for a tag its reference lacks fails it.
# Usage: consumer_builds.sh SOURCE_DIR BUILD_DIR CXX
set -euo pipefail
source_dir=$1
build_dir=$2
cxx=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {  # source, build dir, extra cmake arguments...
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$build.log" 2>&1 || { cat "$build.log"; fail "configure $source"; }
}

configure_and_build() {  # source, build dir, extra cmake arguments...
    configure "$@"
    cmake --build "$2" >>"$2.log" 2>&1 || { cat "$2.log"; fail "build $2"; }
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
enable_testing()
add_subdirectory("$source_dir" quorvel)
add_subdirectory("$source_dir/examples/hello" hello)
CMAKE
# The tool too, for hello's check of its language files.
configure_and_build "$scratch/consumer" "$scratch/by-subdirectory" -DBUILD_SHARED_LIBS=ON \
    -DQUORVEL_BUILD_TOOLS=ON
if ninja -C "$scratch/by-subdirectory" -t targets all | grep -Eq '^(test_|quorvel_demo|quorvel_app)'; then
    fail "add_subdirectory builds the library's tests or demonstration"
fi
ls "$scratch/by-subdirectory"/quorvel/src/quorvel/mutilang/libquorvel_mutilang.so* >/dev/null ||
    fail "BUILD_SHARED_LIBS=ON did not make shared libraries"
check_hello "$scratch/by-subdirectory/hello/hello"

# hello's quorvel_check_languages test, under ctest; it must fail when it should.
check_languages() {  # build dir, expected status (pass or fail), text the output must hold
    local build=$1 expected=$2 text=$3 output status=0
    output=$(cd "$build" && ctest -R hello_languages --output-on-failure 2>&1) || status=$?
    if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
        fail "hello's language check failed in $build: $output"
    fi
    if [ "$expected" = fail ] && [ "$status" -eq 0 ]; then
        fail "hello's language check passed in $build though the code drifted: $output"
    fi
    grep -qF -- "$text" <<<"$output" || fail "hello's language check in $build does not say '$text': $output"
    echo "ok: hello_languages $expected in $build"
}
check_languages "$scratch/by-subdirectory" pass "100% tests passed"
cmake --install "$scratch/by-subdirectory" --prefix "$scratch/consumer-prefix" >/dev/null ||
    fail "cmake --install of the including project"
if [ -n "$(find "$scratch/consumer-prefix" -name '*quorvel*' 2>/dev/null)" ]; then
    fail "installing the including project installs the library (QUORVEL_INSTALL is on)"
fi

# 2. find_package after an install of this build.
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install"
[ -f "$prefix/include/quorvel/mutilang/muti_lang_base.h" ] || fail "headers not installed under include/quorvel"
[ -f "$prefix/include/quorvel/translator.h" ] || fail "<quorvel/translator.h> not installed"
configure_and_build "$source_dir/examples/hello" "$scratch/by-find-package" -DCMAKE_PREFIX_PATH="$prefix"
check_hello "$scratch/by-find-package/hello"
check_languages "$scratch/by-find-package" pass "100% tests passed"

# A copy of hello whose code asks for a tag its reference lacks: the check fails, at the call.
cp -r "$source_dir/examples/hello" "$scratch/drifted"
sed -i 's/tr.text("Hello")/tr.text("Goodbye")/' "$scratch/drifted/hello.cpp"
configure_and_build "$scratch/drifted" "$scratch/drifted-build" -DCMAKE_PREFIX_PATH="$prefix"
check_languages "$scratch/drifted-build" fail \
    "hello.cpp:24:42: error: the program asks for [Goodbye] here, and the reference lacks it"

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

# 4. A shared install from the README's command, on a machine without Qt or Google Benchmark.
readme_flags=(-DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_APP=OFF)
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
configure_and_build "$source_dir" "$scratch/shared-build" "${readme_flags[@]}" "${hidden[@]}" \
    -DBUILD_SHARED_LIBS=ON
shared=$scratch/shared-prefix
cmake --install "$scratch/shared-build" --prefix "$shared" >"$scratch/shared-install.log" ||
    fail "cmake --install of the shared build"
ls "$shared"/lib*/libquorvel_mutilang.so.1 >/dev/null || fail "no shared libraries installed"
# Left to its defaults, the demonstration is left out with one line, and the benchmarks are off.
configure "$source_dir" "$scratch/defaults-build" -DQUORVEL_BUILD_TESTS=OFF "${hidden[@]}"
grep -q "Qt demonstration left out" "$scratch/defaults-build.log" ||
    fail "no line saying that the demonstration is left out"
if ninja -C "$scratch/defaults-build" -t targets all | grep -Eq '^(quorvel_demo|quorvel_bench)'; then
    fail "the demonstration or the benchmarks are built without Qt and Google Benchmark"
fi

unset LD_LIBRARY_PATH
# hello's language files with times of a fraction of a second, which an install that
# keeps whole seconds would lose.
cp -r "$source_dir/examples/hello" "$scratch/hello"
touch -d @1700000000.123456789 "$scratch/hello/lang"/*.lang
configure_and_build "$scratch/hello" "$scratch/by-shared-install" -DCMAKE_PREFIX_PATH="$shared"
check_hello "$scratch/by-shared-install/hello"
cmake --install "$scratch/by-shared-install" --prefix "$shared" >>"$scratch/shared-install.log" ||
    fail "cmake --install of hello"
DESTDIR=$scratch/staged cmake --install "$scratch/by-shared-install" --prefix /opt/x \
    >>"$scratch/shared-install.log" || fail "cmake --install of hello with DESTDIR"

# The installed compiled files are there, and fresh: check says nothing of them. A copy
# that loses the times makes it warn.
check_compiled() {  # quorvel-lang, installed lang folder
    local tool=$1 dir=$2 shown file
    for file in "$dir"/{de_DE,en_US,ja_JP}.lang; do
        [ -f "$file.qlc" ] || fail "$file.qlc is not installed"
    done
    shown=$("$tool" check "$dir"/*.lang 2>&1) || fail "check of $dir: $shown"
    if grep -q 'compiled file' <<<"$shown"; then
        fail "the compiled files in $dir are not fresh: $shown"
    fi
    echo "ok: fresh compiled files in $dir"
}
check_compiled "$shared/bin/quorvel-lang" "$shared/hello/lang"
check_compiled "$shared/bin/quorvel-lang" "$scratch/staged/opt/x/hello/lang"
cp -r "$shared/hello/lang" "$scratch/lang-copy"
shown=$("$shared/bin/quorvel-lang" check "$scratch/lang-copy/de_DE.lang" 2>&1) || true
grep -q 'compiled file .* was made from another state' <<<"$shown" ||
    fail "check does not warn about a copy that lost its times: $shown"
LD_LIBRARY_PATH=$(dirname "$(ls "$shared"/lib*/libquorvel_mutilang.so.1)") check_hello "$shared/hello/hello"

check_tool() {  # installed quorvel-lang
    local shown
    shown=$("$1" which "$source_dir/examples/hello/lang" --locale de_DE.UTF-8@euro) ||
        fail "$1 does not run: $shown"
    grep -q '^Chosen: de_DE.lang' <<<"$shown" || fail "$1 which chose otherwise: $shown"
    echo "ok: $1"
}
check_tool "$shared/bin/quorvel-lang"
mv "$shared" "$scratch/moved-prefix"
check_tool "$scratch/moved-prefix/bin/quorvel-lang"
check_compiled "$scratch/moved-prefix/bin/quorvel-lang" "$scratch/moved-prefix/hello/lang"
