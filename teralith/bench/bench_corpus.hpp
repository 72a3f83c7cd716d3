// The bench kit's corpus file and the schema our benchmarks index it with, shared by the
// indexing and query benchmarks so that both measure the same index.
//
// Record format: "@doc\t<id>\t<path>\t<title_bytes>\t<body_bytes>\n" title "\n" body "\n".

#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "teralith/schema/schema.hpp"
#include "teralith/schema/text_options.hpp"

namespace teralith::bench {

struct CorpusDoc {
  std::string path;
  std::string text;  // title "\n\n" body
};

inline std::vector<CorpusDoc> read_corpus(const char* file, uint64_t& text_bytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<CorpusDoc> docs;
  for (std::string header; std::getline(in, header);) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t tab = header.find('\t', at);
      f.push_back(header.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f.size() != 5 || f[0] != "@doc") continue;
    std::string title(std::stoul(f[3]), '\0'), body(std::stoul(f[4]), '\0');
    in.read(title.data(), static_cast<std::streamsize>(title.size()));
    in.get();
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    in.get();
    text_bytes += title.size() + body.size();
    docs.push_back({f[2], title + "\n\n" + body});
  }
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
