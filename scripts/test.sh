#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test and fuzz-corpus replay;
# also builds everything in Release with warnings as errors, and checks the
# sources against .clang-format. CX_JOBS sets the number of build and test
# jobs (default: every core).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
cx_install_missing clang-format
cx_comma_locale
cx_check_format

build="$cx_root/build/test"
cmake -S "$cx_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCX_SANITIZE=ON -DCX_WERROR=ON -DCX_BENCH=ON
cmake --build "$build" -j "$cx_jobs"

# The optimiser finds warnings the debug build does not: the whole tree is
# built once more in Release, warnings as errors (built only, not run).
release="$cx_root/build/release"
cmake -S "$cx_root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCX_WERROR=ON -DCX_BENCH=ON > /dev/null
cmake --build "$release" -j "$cx_jobs"

cx_sanitizer_options
cd "$build"
ctest --output-on-failure -j "$cx_jobs" --timeout 300
