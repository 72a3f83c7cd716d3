#pragma once

// Recording terms into an in-memory inverted index, handing its terms to a postings
// writer as the segment writer does, and reading the written field back document by
// document.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "postings/indexing_context.hpp"
#include "postings/postings_writer.hpp"
#include "support/postings_fixture.hpp"

namespace teralith::testing {

inline std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One document of a term as read back: frequency 0 when the term or the read keeps none;
// position gaps (the first counted from 0) when positions are read.
struct ReadDoc {
  DocId doc;
  uint32_t tf;
  std::vector<uint32_t> deltas;
  friend bool operator==(const ReadDoc&, const ReadDoc&) = default;
};

inline std::vector<ReadDoc> read_back(const WrittenField& w, const std::string& key, IndexRecordOption requested) {
  std::vector<ReadDoc> out;
  SegmentPostings p = w.postings(key, requested);
  std::vector<uint32_t> positions;
  for (DocId d = p.doc(); d != DOC_END; d = p.advance()) {
    std::vector<uint32_t> deltas;
    if (has_positions(requested)) {
      EXPECT_TRUE(p.positions(positions));
      uint32_t prev = 0;
      for (uint32_t x : positions) {
        deltas.push_back(x - prev);
        prev = x;
      }
    }
    out.push_back({d, has_freq(requested) ? p.term_freq() : 0, std::move(deltas)});
  }
  return out;
}

// Every term of the term index as an entry of `field`, sorted by term bytes. With
// `json_path_prefix`, the first byte of each key is taken as the path id and the rest as
// the term bytes.
inline std::vector<TermEntry> term_entries(const IndexingContext& ctx, bool json_path_prefix = false) {
  std::vector<TermEntry> entries;
  auto it = ctx.term_index.iter();
  while (auto e = it.next()) {
    auto key = e->first;
    uint32_t path_id = 0;
    if (json_path_prefix) {
      path_id = key[0];
      key = key.subspan(1);
    }
    entries.push_back({Field(0), path_id, key, e->second});
  }
  std::ranges::sort(entries, [](const TermEntry& a, const TermEntry& b) {
    if (a.path_id != b.path_id) return a.path_id < b.path_id;
    return std::ranges::lexicographical_compare(a.term, b.term);
  });
  return entries;
}

// Runs the writer's serialize on a real field serializer with the writer's token count,
// expecting success.
inline WrittenField serialize_writer(PostingsWriter& writer, IndexingContext& ctx, IndexRecordOption option,
                                     const std::vector<TermEntry>& entries,
                                     const std::vector<std::string>& json_paths = {}) {
  return serialize_field(
      option,
      [&](FieldSerializer& field) {
        auto r = writer.serialize(entries, json_paths, ctx, field);
        EXPECT_TRUE(r) << r.error().display();
      },
      nullptr, writer.total_num_tokens());
}

}  // namespace teralith::testing
