#!/usr/bin/env bash
# Workspace benchmark on the real program: start to tree, opening a 1 MB page, keystroke to
# paint on a 5,000-line page, and memory with 20 tabs open.
# Usage: run-bench.sh PROGRAM WEBDRIVER WIKI_FOLDER   (the folder is copied, never changed)
# The wiki of the figures is the en-npm corpus written as pages (2,633 of them): see the bench
# kit's README, `prep_corpus.py en-npm ... --copy-md WIKI_FOLDER`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
export FW_BENCH_PROGRAM=$1 FW_BENCH_DRIVER=$2 FW_BENCH_WIKI=$copy/wiki
cp -r "$3" "$FW_BENCH_WIKI"
"$here/isolated-session.sh" node "$here/workspace_bench.mjs"
