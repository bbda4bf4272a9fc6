#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test and fuzz-corpus replay.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
cx_install_missing

build="$cx_root/build/test"
cmake -S "$cx_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCX_SANITIZE=ON -DCX_WERROR=ON -DCX_BENCH=ON
cmake --build "$build" -j "$cx_jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$cx_jobs" --timeout 300
