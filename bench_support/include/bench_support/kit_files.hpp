// The bench kit's corpus and query files, read the way its own drivers read them, and the
// words of a corpus.
//
// Corpus record: "@doc\t<id>\t<path>\t<title_bytes>\t<body_bytes>\n" title "\n" body "\n".
// Query line: class "\t" kind "\t" term1 ["\t" term2 ...].
//
// Thread safety: no shared state.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fw::bench {

struct CorpusRecord {
  std::string id;
  std::string path;
  std::string title;
  std::string body;
};

// Hands each record of the corpus file to `visit`, in file order, one at a time (so that a
// benchmark holds only the form it indexes); lines that do not start a record are skipped.
// A missing file has no records.
void read_corpus(const std::filesystem::path& file, const std::function<void(CorpusRecord&)>& visit);

struct KitQuery {
  std::string cls;
  std::string kind;
  std::vector<std::string> terms;
};

// The queries of the file, in file order; lines with fewer than three fields are skipped.
std::vector<KitQuery> read_queries(const std::filesystem::path& file);

// The distinct runs of ASCII letters and digits in the whole file, lower-cased, in byte
// order: the keys of the dictionary benchmarks. A missing file has none.
std::vector<std::string> distinct_words(const std::filesystem::path& file);

}  // namespace fw::bench
