#pragma once

// An index folder for the index writer's tests: the body schema of segment_fixture.hpp
// opened on a real folder (optionally through a fault-injecting file system), the bodies
// a fresh reader finds in its last commit, and a full check of every committed segment.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "posix_file/fault_injecting_file_system.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/directory/footer.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/store/store_reader.hpp"

namespace teralith::testing {

inline Index open_body_index(const std::filesystem::path& folder,
                             std::shared_ptr<posix_file::FaultInjectingFileSystem> fs = nullptr) {
  auto dir = MmapDirectory::open(folder, std::move(fs));
  EXPECT_TRUE(dir);
  auto index = open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(*dir)), body_schema());
  EXPECT_TRUE(index) << index.error().display();
  return std::move(*index);
}

inline CompactDoc body_doc(const std::string& text) {
  CompactDoc doc;
  EXPECT_TRUE(doc.add_text(body_field(), text));
  return doc;
}

inline Term body_term(const std::string& word) { return Term::from_field_text(body_field(), word); }

// Held while a commit's segments are read, as the index reader does: a merge that ends
// and collects files meanwhile must not remove a segment named by the meta just read.
inline DirectoryLock hold_meta_lock(const Index& index) {
  auto lock = index.directory().acquire_lock(meta_lock());
  EXPECT_TRUE(lock);
  return lock ? std::move(*lock) : DirectoryLock();
}

// The stored bodies of the alive documents of every segment of `index`'s last commit.
// While a writer runs, read through the writer's own Index: the segments read are then
// live in its inventory, and no collection removes their files meanwhile.
inline std::vector<std::string> committed_bodies(const Index& index) {
  std::vector<std::string> out;
  const DirectoryLock lock = hold_meta_lock(index);
  auto metas = index.searchable_segment_metas();
  EXPECT_TRUE(metas);
  if (!metas) return out;
  for (const SegmentMeta& meta : *metas) {
    auto reader = SegmentReader::open(index.segment(meta));
    EXPECT_TRUE(reader) << reader.error().display();
    if (!reader) continue;
    auto store = reader->get_store_reader(1);
    EXPECT_TRUE(store);
    if (!store) continue;
    for (DocId doc : reader->doc_ids_alive()) {
      auto stored = store->get(doc);
      EXPECT_TRUE(stored);
      if (!stored) continue;
      auto body = stored->get_first(body_field());
      out.push_back(body && body->as_str() ? std::string(*body->as_str()) : "<none>");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> committed_bodies(const std::filesystem::path& folder) {
  return committed_bodies(open_body_index(folder));
}

// Every component file of the segment ends with a footer whose CRC matches its body.
inline void check_footers(const Index& index, const SegmentMeta& meta) {
  for (const std::string& name : meta.list_files()) {
    if (name.ends_with(".del") && !meta.deletes()) continue;
    auto handle = index.directory().wrapped().open_read(name);
    ASSERT_TRUE(handle) << name;
    auto split = Footer::extract_footer(*handle);
    ASSERT_TRUE(split) << name;
    auto body = split->second.read_bytes();
    ASSERT_TRUE(body) << name;
    EXPECT_EQ(split->first.crc, crc32_update(0, body->as_span())) << name;
  }
}

// Reads back everything of one segment: every term's postings (increasing ids below
// max_doc, within the term's document count), every field norm and stored document.
inline void check_segment(const Index& index, const SegmentMeta& meta) {
  SCOPED_TRACE(meta.id().uuid_string());
  check_footers(index, meta);
  auto reader = SegmentReader::open(index.segment(meta));
  ASSERT_TRUE(reader) << reader.error().display();
  auto inverted = reader->inverted_index(body_field());
  ASSERT_TRUE(inverted);
  auto stream = (*inverted)->terms().stream();
  ASSERT_TRUE(stream);
  while (true) {
    auto more = stream->advance();
    ASSERT_TRUE(more);
    if (!*more) break;
    auto postings = (*inverted)->read_postings_from_terminfo(stream->value(), IndexRecordOption::WithFreqsAndPositions);
    ASSERT_TRUE(postings);
    uint32_t count = 0;
    DocId prev = 0;
    for (DocId d = postings->doc(); d != DOC_END; d = postings->advance(), ++count) {
      ASSERT_LT(d, reader->max_doc());
      if (count > 0) {
        ASSERT_GT(d, prev);
      }
      prev = d;
    }
    EXPECT_EQ(count, stream->value().doc_freq);
  }
  auto norms = reader->get_fieldnorms_reader(body_field());
  ASSERT_TRUE(norms);
  auto store = reader->get_store_reader(1);
  ASSERT_TRUE(store);
  for (DocId d = 0; d < reader->max_doc(); ++d) ASSERT_TRUE(store->get(d)) << d;
}

inline void check_all_segments(const Index& index) {
  const DirectoryLock lock = hold_meta_lock(index);
  auto metas = index.searchable_segment_metas();
  ASSERT_TRUE(metas);
  for (const SegmentMeta& meta : *metas) check_segment(index, meta);
}

}  // namespace teralith::testing
