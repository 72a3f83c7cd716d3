#!/usr/bin/env bash
# Indexes the bench kit's en-npm corpus with our index writer (one worker pinned to one
# core, then four workers on four cores) and with the kit's Lucene, Xapian and SQLite FTS5
# drivers in the same run, each printing the kit's index line; then commits 10,000 small
# documents one by one. Peak memory of the peers comes from /usr/bin/time.
#
#   teralith/bench/run-indexing-bench.sh BUILD_DIR EN_NPM_DOCS [SMALL_COUNT]
# BUILD_DIR is configured with -DFW_BUILD_BENCH=ON; EN_NPM_DOCS is made as the kit's
# README says (prep/prep_corpus.py en-npm ...).
set -euo pipefail

build=$1
docs=$2
small=${3:-10000}
# The kit sits beside the repository (../shared/bench-kit) unless BENCH_KIT names it.
kit=${BENCH_KIT:-$(cd "$(dirname "$0")/../.." && pwd)/../shared/bench-kit}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target teralith_bench_indexing >/dev/null
bench=$build/teralith/teralith_bench_indexing

g++ -O2 -std=c++17 -o "$work/fts5_bench" "$kit/drivers/fts5_bench.cpp" -lsqlite3
g++ -O2 -std=c++17 -o "$work/xapian_bench" "$kit/drivers/xapian_bench.cpp" $(xapian-config --cxxflags --libs)
cp=/usr/share/java/lucene-core-8.7.0.jar:/usr/share/java/lucene-analyzers-common-8.7.0.jar:/usr/share/java/lucene-analyzers-smartcn-8.7.0.jar
javac -cp "$cp" -d "$work/lucene" "$kit/drivers/LuceneBench.java"

peak() { /usr/bin/time -f "  peak_rss_KB=%M" "$@"; }

echo "== en-npm, one core"
taskset -c 3 "$bench" index "$docs" "$work/ours1" 1
peak taskset -c 3 "$work/fts5_bench" index "$docs" "$work/fts5.db"
peak taskset -c 3 "$work/xapian_bench" index "$docs" "$work/xapian"
peak taskset -c 3 java -cp "$cp:$work/lucene" LuceneBench index "$docs" "$work/lucene-index"
echo "== en-npm, four cores"
taskset -c 0-3 "$bench" index "$docs" "$work/ours4" 4
peak taskset -c 0-3 java -cp "$cp:$work/lucene" LuceneBench index "$docs" "$work/lucene-index4" --threads 4
echo "== $small small documents, one commit each"
"$bench" small "$work/small" "$small"
