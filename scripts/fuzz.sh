#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer binaries with clang and runs one:
#   scripts/fuzz.sh NAME [libFuzzer options...]
set -euo pipefail
usage="usage: scripts/fuzz.sh NAME [libFuzzer options...]  (NAME: a target fuzz/NAME.cpp)"
if [ $# -lt 1 ]; then
    echo "$usage" >&2
    exit 2
elif [ "$1" = "--help" ]; then
    echo "$usage"
    exit 0
fi
source "$(dirname "$0")/setup.sh"
cx_install_missing clang
name="$1"; shift
build="$cx_root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$cx_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCX_SANITIZE=ON -DCX_FUZZ=ON -DCX_BENCH=OFF
cmake --build "$build" -j "$cx_jobs" --target "fuzz_$name"
mkdir -p "$build/corpus/$name"
# libFuzzer tries inputs no longer than its corpus's longest (4096 bytes at
# least); EPS comments can follow data sections far longer than that. An
# option given on the command line comes later and wins.
defaults=()
case "$name" in
    pictures_eps|pictures_factory) defaults=(-max_len=262144) ;;
esac
exec "$build/fuzz/fuzz_$name" "${defaults[@]}" "$build/corpus/$name" "$cx_root/fuzz/corpus/$name" "$@"
