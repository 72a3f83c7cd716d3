#!/usr/bin/env bash
# Query latency per class of the bench kit's en-npm query set: ours (run twice) and the
# kit's Lucene, Xapian and SQLite FTS5 drivers (each indexing the corpus, then querying)
# in the same run, all pinned to one core, each printing the kit's query lines. Ours also
# prints the documents scored per query with and without block-WAND.
#
#   teralith/bench/run-query-bench.sh BUILD_DIR EN_NPM_DOCS EN_NPM_QUERIES [ROUNDS] [CORE]
# BUILD_DIR is configured with -DFW_BUILD_BENCH=ON; the corpus and the query set are made
# as the kit's README says (prep/prep_corpus.py en-npm ..., prep/make_queries.py ...).
set -euo pipefail

build=$1
docs=$2
queries=$3
rounds=${4:-10}
core=${5:-3}
# shellcheck source=scripts/bench/peers.sh
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/bench/peers.sh"
bench_deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target teralith_bench_query_classes >/dev/null
bench=$build/teralith/teralith_bench_query_classes
build_peers "$work"

pin() { taskset -c "$core" "$@"; }
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== teralith, first run"
pin "$bench" "$docs" "$queries" "$rounds"
echo "== SQLite FTS5"
pin "$work/fts5_bench" index "$docs" "$work/fts5.db" >/dev/null
pin "$work/fts5_bench" query "$work/fts5.db" "$queries" --rounds "$rounds"
echo "== Xapian"
pin "$work/xapian_bench" index "$docs" "$work/xapian" >/dev/null
pin "$work/xapian_bench" query "$work/xapian" "$queries" --rounds "$rounds"
echo "== Lucene"
pin java -cp "$LUCENE_CP" LuceneBench index "$docs" "$work/lucene-index" >/dev/null
pin java -cp "$LUCENE_CP" LuceneBench query "$work/lucene-index" "$queries" --rounds "$rounds"
echo "== teralith, second run"
pin "$bench" "$docs" "$queries" "$rounds"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
