#!/usr/bin/env bash
# The platform's floor for the workspace benchmark: a bare WebKitGTK window with a trivial page,
# on the same virtual display. Prints its start (process start to first frame, and through
# WebDriver as run-bench.sh measures the program) and its memory (PSS of the window's process and
# of WebKit's processes).
# Usage: run-floor.sh WEBDRIVER [RUNS]   (needs gcc and the WebKitGTK 4.1 development files)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/bare_window" "$here/floor/bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
runs=${2:-3}
for _ in $(seq "$runs"); do "$here/isolated-session.sh" "$work/bare_window" 2>/dev/null; done
export FW_BENCH_DRIVER=$1 FW_FLOOR_PROGRAM=$work/bare_window FW_FLOOR_RUNS=$runs FLOOR_STAY=1
"$here/isolated-session.sh" node "$here/floor/floor_bench.mjs" 2>/dev/null | grep '^floor start'
