#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Ferrowood and starts it (under a virtual
# display when there is no display to show it on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target ferrowood
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "no display: starting Ferrowood under xvfb-run" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/ferrowood
fi
exec build/ferrowood
