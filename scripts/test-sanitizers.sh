#!/usr/bin/env bash
# The sanitizer stage of `make test`: builds the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in its own folder and runs every registered test there, so a
# memory error, leak or undefined behaviour fails the run like a failed assertion.
#
#   scripts/test-sanitizers.sh [BUILD_DIR] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-asan}
jobs=${2:-$(nproc)}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# The options hold while building too: test discovery runs every test executable.
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The benchmarks are left out: the release stage already compiles them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=ON -DORVANE_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"
# Every registered test, the application's captures, controller, window, command-line tool and
# fault tests included (they start their own sound servers, displays and processes).
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
