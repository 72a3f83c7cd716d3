#!/usr/bin/env bash
# Editor benchmark on the real program: keystroke to paint on pages of 100, 1,000 and 5,000
# lines (p50, p99), loading a 1 MB page into the editor, and the serialise-and-save step of
# one keystroke. Usage: run-editor-bench.sh PROGRAM WEBDRIVER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export FW_E2E_PROGRAM=$1 FW_E2E_DRIVER=$2 FW_E2E_TMP=$tmp
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
unset DBUS_SESSION_BUS_ADDRESS
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec node "$0"/editor_bench.mjs' "$here"
