/*
 * Reduces words to their stems with Snowball. Each StemmerAlgorithm holds a libstemmer handle made
 * for its language, and stem() replaces the word in place, using the caller's buffer as scratch
 * space.
 */
#include "teralith/tokenizer/stemmer.hpp"

#include <libstemmer.h>

#include <limits>

namespace teralith {

namespace {

const char* algorithm_name(Language language) {
  switch (language) {
    case Language::Arabic: return "arabic";
    case Language::Danish: return "danish";
    case Language::Dutch: return "dutch";
    case Language::English: return "english";
    case Language::Finnish: return "finnish";
    case Language::French: return "french";
    case Language::German: return "german";
    case Language::Greek: return "greek";
    case Language::Hungarian: return "hungarian";
    case Language::Italian: return "italian";
    case Language::Norwegian: return "norwegian";
    case Language::Portuguese: return "portuguese";
    case Language::Romanian: return "romanian";
    case Language::Russian: return "russian";
    case Language::Spanish: return "spanish";
    case Language::Swedish: return "swedish";
    case Language::Tamil: return "tamil";
    case Language::Turkish: return "turkish";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "english";
}

}  // namespace

void StemmerAlgorithm::Free::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

// sb_stemmer_new gives null on failure; that is kept here and checked in stem().
StemmerAlgorithm::StemmerAlgorithm(Language language)
    : language_(language), handle_(sb_stemmer_new(algorithm_name(language), "UTF_8")) {}

// The handle carries working memory that each call changes, so a copy makes its own from the
// language and moves it in.
StemmerAlgorithm& StemmerAlgorithm::operator=(const StemmerAlgorithm& other) {
  if (this != &other) *this = StemmerAlgorithm(other.language_);
  return *this;
}

void StemmerAlgorithm::stem(std::string& text, std::string& buffer) {
  // A stemmer that could not be made (out of memory) or fails on a word leaves the word as
  // it is: a missing stem only costs recall, never the indexing of the document.
  if (!handle_ || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  // The result belongs to the stemmer and lasts only until its next call, hence the copy below.
  const sb_symbol* stemmed = sb_stemmer_stem(
      handle_.get(), reinterpret_cast<const sb_symbol*>(text.data()), static_cast<int>(text.size()));
  if (stemmed == nullptr) return;
  // The length is that of the latest stem, so it must be read before the handle is used again.
  buffer.assign(reinterpret_cast<const char*>(stemmed),
                static_cast<size_t>(sb_stemmer_length(handle_.get())));
  std::swap(text, buffer);
}

}  // namespace teralith
