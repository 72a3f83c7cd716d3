# Shared by the benchmark scripts that put our figures beside the bench kit's peer engines
# (Lucene 8, Xapian 1.4, SQLite FTS5). Source it, then:
#   bench_deps            installs the kit's Debian packages that are missing
#   build_peers OUT_DIR   builds the three drivers into OUT_DIR and sets LUCENE_CP
#   peak CMD...           runs CMD and prints its peak memory
# The kit sits beside the repository (../shared/bench-kit) unless BENCH_KIT names it.
kit=${BENCH_KIT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/../shared/bench-kit}
bench_packages=(libxapian-dev libsqlite3-dev liblucene8-java default-jdk-headless python3-jieba time)
LUCENE_CP=/usr/share/java/lucene-core-8.7.0.jar:/usr/share/java/lucene-analyzers-common-8.7.0.jar:/usr/share/java/lucene-analyzers-smartcn-8.7.0.jar

bench_deps() {
  local missing=() p
  for p in "${bench_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build_peers() {
  local out=$1
  mkdir -p "$out"
  g++ -O2 -std=c++17 -o "$out/fts5_bench" "$kit/drivers/fts5_bench.cpp" -lsqlite3
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$out/xapian_bench" "$kit/drivers/xapian_bench.cpp" $(xapian-config --cxxflags --libs)
  javac -cp "$LUCENE_CP" -d "$out/lucene" "$kit/drivers/LuceneBench.java"
  LUCENE_CP=$LUCENE_CP:$out/lucene
}

peak() { /usr/bin/time -f "  peak_rss_KB=%M" "$@"; }
