#!/usr/bin/env bash
# The wiki search measured against the bench kit's peers, all in one run:
#  1. en-npm: the kit's 2,633-page wiki folder indexed by the wiki index's full rebuild, then
#     the kit's en-npm queries through the search command; Lucene, Xapian and SQLite FTS5
#     index the same documents and answer the same queries.
#     The en rebuild again with every engine on the same four cores: the program's writer indexes
#     on three threads beside the walk, Lucene's driver on four; FTS5 and Xapian use one.
#  2. zh-poetry: the same for the kit's 384,090 Chinese texts (written by the kit as a folder
#     of pages), beside Lucene's bigram (cjk) analyzer, with the recall of two-character words.
#  3. from "write_page" returning to a search that finds the new text;
#  4. the longest wait of a search and of a page save while the 2,633-page wiki is rebuilt.
#
#   scripts/bench/wiki-search-bench.sh BUILD_DIR [CACHE_DIR] [CORE] [FOUR_CORES]
# BUILD_DIR is configured with -DFW_BUILD_BENCH=ON. The corpora are made once into CACHE_DIR
# (default ~/.cache/ferrowood-bench; npm fetches about 800 MB). Indexing and queries run
# pinned to CORE (default 3); the four-core runs to FOUR_CORES (default 0-3).
set -euo pipefail

build=$1
cache=${2:-$HOME/.cache/ferrowood-bench}
core=${3:-3}
cores4=${4:-0-3}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench/peers.sh
source "$here/peers.sh"
bench_deps

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
if [ ! -s "$cache/en-npm.queries.tsv" ]; then
  mkdir -p "$cache/en-npm-src"
  cp "$kit/recipes/en-npm/package.json" "$kit/recipes/en-npm/package-lock.json" "$cache/en-npm-src/"
  (cd "$cache/en-npm-src" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  rm -rf "$cache/en-npm-wiki"
  python3 "$kit/prep/prep_corpus.py" en-npm "$cache/en-npm-src/node_modules" "$cache/en-npm.docs" \
    --copy-md "$cache/en-npm-wiki"
  python3 "$kit/prep/make_queries.py" "$cache/en-npm.docs" "$cache/en-npm.queries.tsv"
fi
if [ ! -s "$cache/zh-poetry.queries.tsv" ]; then
  (cd "$cache" && npm pack chinese-poetry@2.0.1 --loglevel=error >/dev/null && tar xzf chinese-poetry-2.0.1.tgz)
  rm -rf "$cache/zh-poetry-wiki"
  python3 "$kit/prep/prep_corpus.py" zh-poetry "$cache/package" "$cache/zh-poetry.docs" \
    --copy-md "$cache/zh-poetry-wiki"
  /usr/bin/python3 "$kit/prep/make_queries_zh.py" "$cache/zh-poetry.docs" "$cache/zh-poetry.queries.tsv"
fi

cmake --build "$build" --target wiki_search_bench >/dev/null
bench=$build/tests/wiki_search_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_peers "$work/peers"
pin() { taskset -c "$core" "$@"; }

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ours and peers pinned to core $core"
echo "== en-npm ($(find "$cache/en-npm-wiki" -name '*.md' | wc -l) pages)"
cp -r "$cache/en-npm-wiki" "$work/en-wiki"
pin "$bench" index "$work/en-wiki" "$cache/en-npm.queries.tsv"
peak taskset -c "$core" "$work/peers/fts5_bench" index "$cache/en-npm.docs" "$work/fts5.db"
pin "$work/peers/fts5_bench" query "$work/fts5.db" "$cache/en-npm.queries.tsv" --rounds 10
peak taskset -c "$core" "$work/peers/xapian_bench" index "$cache/en-npm.docs" "$work/xapian"
pin "$work/peers/xapian_bench" query "$work/xapian" "$cache/en-npm.queries.tsv" --rounds 10
peak taskset -c "$core" java -cp "$LUCENE_CP" LuceneBench index "$cache/en-npm.docs" "$work/lucene"
pin java -cp "$LUCENE_CP" LuceneBench query "$work/lucene" "$cache/en-npm.queries.tsv" --rounds 10

echo "== en-npm rebuild, every engine on the same four cores ($cores4)"
cp -r "$cache/en-npm-wiki" "$work/en-wiki4"
taskset -c "$cores4" "$bench" rebuild "$work/en-wiki4"
peak taskset -c "$cores4" "$work/peers/fts5_bench" index "$cache/en-npm.docs" "$work/fts5-4.db"
peak taskset -c "$cores4" "$work/peers/xapian_bench" index "$cache/en-npm.docs" "$work/xapian4"
peak taskset -c "$cores4" java -cp "$LUCENE_CP" LuceneBench index "$cache/en-npm.docs" "$work/lucene4" --threads 4
rm -rf "$work/en-wiki4" "$work/fts5-4.db" "$work/xapian4" "$work/lucene4"

echo "== zh-poetry ($(find "$cache/zh-poetry-wiki" -name '*.md' | wc -l) pages)"
rm -rf "$cache/zh-poetry-wiki/.wiki_index"
# The peers read their corpus file from the page cache: the pages are read once first, so that
# the rebuild too measures indexing rather than the disk (cold, it took twice as long here).
find "$cache/zh-poetry-wiki" -name '*.md' -exec cat {} + >/dev/null
pin "$bench" index "$cache/zh-poetry-wiki" "$cache/zh-poetry.queries.tsv" "$cache/zh-poetry.docs"
rm -rf "$cache/zh-poetry-wiki/.wiki_index"
peak taskset -c "$core" java -cp "$LUCENE_CP" LuceneBench index "$cache/zh-poetry.docs" "$work/lucene-zh" --analyzer cjk
pin java -cp "$LUCENE_CP" LuceneBench query "$work/lucene-zh" "$cache/zh-poetry.queries.tsv" --rounds 10 \
  --analyzer cjk

echo "== save to searchable, and waits during a full rebuild (en-npm wiki)"
"$bench" save "$work/en-wiki" 60
"$bench" rebuild-waits "$work/en-wiki" 3
