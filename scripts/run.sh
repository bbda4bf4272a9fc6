#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, the stand-in host and the
# runner, and runs a sample job end to end. Arguments go to the runner
# (--help, --keep, and a folder for the job instead of a temporary one).
# CX_JOBS sets the number of build jobs (default: every core).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
cx_install_missing

build="$cx_root/build/run"
cmake -S "$cx_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_BENCH=OFF > /dev/null
cmake --build "$build" -j "$cx_jobs" --target corven_runner
"$build/runner/corven_runner" "$@"
