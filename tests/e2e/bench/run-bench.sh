#!/usr/bin/env bash
# Workspace benchmark on the real program: start to tree, opening a 1 MB page, keystroke to
# paint on a 5,000-line page, and memory with 20 tabs open.
# Usage: run-bench.sh PROGRAM WEBDRIVER WIKI_FOLDER   (the folder is copied, never changed)
# The wiki of the figures is the en-npm corpus written as pages (2,633 of them): see the bench
# kit's README, `prep_corpus.py en-npm ... --copy-md WIKI_FOLDER`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export FW_BENCH_PROGRAM=$1 FW_BENCH_DRIVER=$2 FW_BENCH_WIKI=$tmp/wiki
cp -r "$3" "$FW_BENCH_WIKI"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
unset DBUS_SESSION_BUS_ADDRESS
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec node "$0"/workspace_bench.mjs' "$here"
