// Merges every segment of an existing index folder into one, several times, and prints
// the seconds of each merge: the real data's merge, set aside for profiling. The folder is
// written to (each merged segment is deleted again, except the last with --keep). With
// --tenth-deleted, one document in ten of every segment counts as deleted.
//   teralith_bench_merge_folder FOLDER [RUNS] [--keep] [--tenth-deleted]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "indexer/segment_serializer.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/indexer/index_merger.hpp"

using namespace teralith;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [RUNS] [--keep] [--tenth-deleted]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 && argv[2][0] != '-' ? std::atoi(argv[2]) : 3;
  bool keep = false;
  bool tenth_deleted = false;
  for (int i = 2; i < argc; ++i) {
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
    tenth_deleted = tenth_deleted || std::strcmp(argv[i], "--tenth-deleted") == 0;
  }
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(argv[1]).value())).value();
  SegmentMetaInventory inventory;
  const IndexMeta meta = load_metas(managed, inventory).value();
  const Index index = Index::open_from_metas(std::move(managed), meta, inventory);
  std::vector<Segment> sources;
  std::vector<std::optional<common::AliveBitSet>> alive;
  uint64_t docs = 0;
  for (const SegmentMeta& m : meta.segments) {
    sources.push_back(index.segment(m));
    docs += m.num_docs();
    std::vector<uint32_t> deleted;
    for (uint32_t d = 0; tenth_deleted && d < m.max_doc(); d += 10) deleted.push_back(d);
    alive.push_back(tenth_deleted ? std::optional(common::AliveBitSet::from_deleted_docs(deleted, m.max_doc()))
                                  : std::nullopt);
  }
  std::printf("%zu segments, %llu documents\n", sources.size(), static_cast<unsigned long long>(docs));
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), sources, alive);
    if (!merger) {
      std::fprintf(stderr, "open: %s\n", merger.error().display().c_str());
      return 1;
    }
    const Segment target = index.new_segment();
    auto merged = std::move(*merger).write(SegmentSerializer::for_segment(target).value());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!merged) {
      std::fprintf(stderr, "merge: %s\n", merged.error().display().c_str());
      return 1;
    }
    std::printf("merge %d: %.3f s\n", run, secs);
    const bool last = run + 1 == runs;
    for (const std::string& file : target.meta().list_files()) {
      if (keep && last) {
        std::printf("kept %s\n", file.c_str());
      } else {
        (void)index.directory().delete_file(file);
      }
    }
  }
  return 0;
}
