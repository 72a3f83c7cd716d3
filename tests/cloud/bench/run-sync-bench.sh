#!/usr/bin/env bash
# The sync's figures on a real wiki against the stand-in backend (not a test).
# Usage: tests/cloud/bench/run-sync-bench.sh BUILD_DIR WIKI_FOLDER
#   The en-npm wiki of the bench kit: prep_corpus.py en-npm NODE_MODULES OUT.docs --copy-md WIKI_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
wiki=$(cd "$2" && pwd)
ui=$here/../../../ui
out=$ui/node_modules/.cache/sync-bench.mjs
mkdir -p "$(dirname "$out")"
# Bundled beside the packages, which stay outside the bundle and are found from there.
(cd "$ui" && npx esbuild src/sync/scenarios/syncBench.ts --bundle --platform=node --format=esm \
  --packages=external --target=node20 --log-level=warning --outfile="$out")
FW_CLOUD_STANDIN=$build/tests/cloud_standin node "$out" "$wiki" 2> >(grep -v '^\[' >&2) | grep -v '^\['
