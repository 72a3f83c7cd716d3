#!/usr/bin/env bash
# Runs the end-to-end tests of the real program: a virtual display, a private session bus
# with an unlocked keyring, private configuration folders, and WebKitWebDriver to drive it.
# Usage: run.sh PROGRAM WEBDRIVER [TEST_FOLDER]  (the folder's *.test.mjs; default: this one)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
suite=$(cd "${3:-$here}" && pwd)
export FW_E2E_PROGRAM=$1 FW_E2E_DRIVER=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/runtime FW_E2E_TMP=$tmp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Saves memory in the web process; rendering under Xvfb works either way.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# No accessibility bus: nothing here reads it, and starting it is slow and noisy.
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset DBUS_SESSION_BUS_ADDRESS
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec node --test --test-concurrency=1 "$0"/*.test.mjs' "$suite"
