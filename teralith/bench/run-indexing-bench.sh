#!/usr/bin/env bash
# Indexes the bench kit's en-npm corpus with our index writer (one worker pinned to one
# core, then four workers on four cores) and with the kit's Lucene, Xapian and SQLite FTS5
# drivers in the same run, each printing the kit's index line, ours and Lucene's with the
# bytes of each kind of file; then commits 10,000 small documents one by one. Peak memory
# of the peers comes from /usr/bin/time.
#
#   teralith/bench/run-indexing-bench.sh BUILD_DIR EN_NPM_DOCS [SMALL_COUNT]
# BUILD_DIR is configured with -DFW_BUILD_BENCH=ON; EN_NPM_DOCS is made as the kit's
# README says (prep/prep_corpus.py en-npm ...).
set -euo pipefail

build=$1
docs=$2
small=${3:-10000}
# shellcheck source=scripts/bench/peers.sh
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/bench/peers.sh"
bench_deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target teralith_bench_indexing >/dev/null
bench=$build/teralith/teralith_bench_indexing

build_peers "$work"
javac -cp "$LUCENE_CP" -d "$work/lucene-files" "$(dirname "$0")/LuceneFiles.java"

echo "== what the platform alone costs"
taskset -c 3 "$bench" floor "$work/floor"
echo "== en-npm, one core"
taskset -c 3 "$bench" index "$docs" "$work/ours1" 1
peak taskset -c 3 "$work/fts5_bench" index "$docs" "$work/fts5.db"
peak taskset -c 3 "$work/xapian_bench" index "$docs" "$work/xapian"
peak taskset -c 3 java -cp "$LUCENE_CP" LuceneBench index "$docs" "$work/lucene-index"
# Lucene's files beside ours: its compound file (cfs) holds all but cfe, si and segments.
java -cp "$LUCENE_CP:$work/lucene-files" LuceneFiles "$work/lucene-index" lucene
echo "== en-npm, four cores"
taskset -c 0-3 "$bench" index "$docs" "$work/ours4" 4
peak taskset -c 0-3 java -cp "$LUCENE_CP" LuceneBench index "$docs" "$work/lucene-index4" --threads 4
echo "== $small small documents, one commit each"
"$bench" small "$work/small" "$small"
