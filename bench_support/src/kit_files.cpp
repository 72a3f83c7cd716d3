/*
 * Reads the kit's two text formats and gathers words with plain stream input. The corpus reader
 * alternates between a header line and two texts read by byte count, so each record leaves the
 * stream at the start of the next header. Queries and words are collected and returned whole,
 * while corpus records go to the visitor one at a time.
 */
#include "bench_support/kit_files.hpp"

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fw::bench {

namespace {

// An empty field between tabs is kept, but getline yields nothing after a final tab: "a\tb\t"
// gives two fields, not three, and an empty line gives none.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

std::string read_bytes(std::istream& in, size_t n) {
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  in.get();  // the line feed after the text
  return s;
}

}  // namespace

// The lengths are the last two fields, so that a tab inside a path cannot shift them.
void read_corpus(const std::filesystem::path& file, const std::function<void(CorpusRecord&)>& visit) {
  std::ifstream in(file, std::ios::binary);
  // One record is reused for the whole file. Every field is assigned again before the next visit,
  // so a visitor may move the strings out.
  CorpusRecord r;
  for (std::string header; std::getline(in, header);) {
    if (!header.starts_with("@doc\t")) continue;
    // Five is the length of "@doc\t", so the search starts at the id.
    const size_t id_end = header.find('\t', 5);
    const size_t b = header.rfind('\t');
    const size_t t = header.rfind('\t', b - 1);
    // A header one field short is skipped: in "@doc\t7\t3\t10" the tab before the two lengths is
    // also the one that ends the id.
    if (id_end == std::string::npos || t <= id_end) continue;
    r.id = header.substr(5, id_end - 5);
    r.path = header.substr(id_end + 1, t - id_end - 1);
    const size_t title_len = std::stoul(header.substr(t + 1, b - t - 1));
    const size_t body_len = std::stoul(header.substr(b + 1));
    r.title = read_bytes(in, title_len);
    r.body = read_bytes(in, body_len);
    visit(r);
  }
}

std::vector<KitQuery> read_queries(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<KitQuery> out;
  for (std::string line; std::getline(in, line);) {
    auto f = split_tabs(line);
    if (f.size() < 3) continue;
    out.push_back({std::move(f[0]), std::move(f[1]), std::vector<std::string>(f.begin() + 2, f.end())});
  }
  return out;
}

std::vector<std::string> distinct_words(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::set<std::string> words;
  std::string word;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
    const auto c = static_cast<unsigned char>(*it);
    // The bound keeps bytes of multi-byte characters out whatever the locale, so they separate
    // words as punctuation does.
    if (c < 128 && std::isalnum(c)) {
      word.push_back(static_cast<char>(std::tolower(c)));
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  // A word that runs up to the end of the file has no separator to store it.
  if (!word.empty()) words.insert(word);
  return {words.begin(), words.end()};
}

}  // namespace fw::bench
