#!/usr/bin/env bash
# Editor benchmark on the real program: keystroke to paint on pages of 100, 1,000 and 5,000
# lines (p50, p99), loading a 1 MB page into the editor, and the serialise-and-save step of
# one keystroke. Usage: run-editor-bench.sh PROGRAM WEBDRIVER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export FW_E2E_PROGRAM=$1 FW_E2E_DRIVER=$2
exec "$here/isolated-session.sh" node "$here/editor_bench.mjs"
