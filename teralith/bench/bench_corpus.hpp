// The bench kit's corpus as the indexing and query benchmarks index it, and the schema
// they index it with, so that both measure the same index.

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/schema/text_options.hpp"

namespace teralith::bench {

struct CorpusDoc {
  std::string path;
  std::string text;  // title "\n\n" body
};

inline std::vector<CorpusDoc> read_corpus(const char* file, uint64_t& text_bytes) {
  std::vector<CorpusDoc> docs;
  fw::bench::read_corpus(file, [&](fw::bench::CorpusRecord& r) {
    text_bytes += r.title.size() + r.body.size();
    docs.push_back({std::move(r.path), r.title + "\n\n" + r.body});
  });
  return docs;
}

// Field 0: title and body, the default analyzer (lower-case words), with positions.
// Field 1: the path, stored and indexed whole.
inline Schema corpus_schema() {
  SchemaBuilder b;
  b.add_text_field("text", TextOptions().set_indexing_options(
                               TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  b.add_text_field("path", TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("raw")) | STORED);
  return std::move(b).build();
}

inline constexpr Field kCorpusText(0);
inline constexpr Field kCorpusPath(1);

}  // namespace teralith::bench
