#!/usr/bin/env bash
# Kills a child process running a job command (send, update, preferences
# save) at random moments, restarts it, and counts pictures stuck in
# processing, pictures in error, duplicate orders and temporary files left.
# usage: bench/crash_soak.sh [kills per command, default 20] [pictures, default 200]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CX_SOAK_BUILD:-$root/build/release}"
if [ ! -d "$build" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BENCH=ON > /dev/null
fi
cmake --build "$build" -j "${JOBS:-4}" --target crash_soak > /dev/null
work="$(mktemp -d /tmp/cx-soak-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bench/crash_soak" "$work" "${1:-20}" "${2:-200}"
