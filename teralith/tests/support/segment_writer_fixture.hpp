#pragma once

// Segments written by the real SegmentWriter on a real folder, and reading every term of
// a field back through the SegmentReader.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "indexer/segment_writer.hpp"
#include "posix_file/file_system.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/segment_reader.hpp"

namespace teralith::testing {

// A new index of `schema` in `folder`, its files going through `fs` when given.
inline Index index_with_schema(const std::filesystem::path& folder, const Schema& schema,
                               std::shared_ptr<posix_file::FileSystem> fs = nullptr) {
  auto dir = MmapDirectory::open(folder, std::move(fs));
  EXPECT_TRUE(dir);
  auto index = open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(*dir)), schema);
  EXPECT_TRUE(index) << index.error().display();
  return std::move(*index);
}

// Writes `docs` (opstamps 0, 1, ...) into a new segment with a 15,000,000-byte budget
// and returns it with its document count; every step is expected to succeed.
inline Segment write_docs(const Index& index, const std::vector<CompactDoc>& docs) {
  auto writer = SegmentWriter::for_segment(15'000'000, index.new_segment());
  EXPECT_TRUE(writer) << writer.error().display();
  for (size_t i = 0; i < docs.size(); ++i) {
    auto added = writer->add_document(AddOperation{i, docs[i]});
    EXPECT_TRUE(added) << added.error().display();
  }
  const Segment segment = writer->segment().with_max_doc(writer->max_doc());
  auto opstamps = std::move(*writer).finalize();
  EXPECT_TRUE(opstamps) << opstamps.error().display();
  return segment;
}

// term (dictionary key) -> document -> positions (empty when the field keeps none);
// a field keeping frequencies but no positions lists its frequency as that many zeros.
using Postings = std::map<std::string, std::map<DocId, std::vector<uint32_t>>>;

inline Postings read_field(const SegmentReader& reader, Field field) {
  Postings out;
  auto inverted = reader.inverted_index(field);
  EXPECT_TRUE(inverted) << inverted.error().display();
  const IndexRecordOption option = (*inverted)->record_option();
  auto stream = (*inverted)->terms().stream();
  EXPECT_TRUE(stream);
  std::vector<uint32_t> positions;
  while (stream->advance().value()) {
    const std::string key(stream->key().begin(), stream->key().end());
    auto info = (*inverted)->terms().term_info_from_ord(stream->term_ord());
    EXPECT_TRUE(info);
    auto postings = (*inverted)->read_postings_from_terminfo(*info, option);
    EXPECT_TRUE(postings) << postings.error().display();
    for (DocId d = postings->doc(); d != DOC_END; d = postings->advance()) {
      std::vector<uint32_t>& at = out[key][d];
      if (has_positions(option)) {
        EXPECT_TRUE(postings->positions(positions));
        at = positions;
      } else if (has_freq(option)) {
        at.assign(postings->term_freq(), 0);
      }
    }
    EXPECT_EQ(info->doc_freq, out[key].size()) << key;
  }
  return out;
}

inline std::string key_of(const Term& term) {
  const auto bytes = term.serialized_value_bytes();
  return {bytes.begin(), bytes.end()};
}

}  // namespace teralith::testing
