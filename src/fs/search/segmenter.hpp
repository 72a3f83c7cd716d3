// The Chinese word segmenter of the wiki search: the jieba method (a prefix dictionary with
// word frequencies, the most probable cut by dynamic programming, and a hidden Markov model
// for runs of characters the dictionary does not know), loaded from its standard
// dictionaries.
//
// Units: a word's bytes are offsets into the text handed to `cut`; its characters are
// Unicode scalar values counted from the start of that text, a malformed UTF-8 sequence
// counting as one (as utf8::count_chars counts). Malformed sequences separate words and are
// never part of one.
//
// Thread safety: a loaded segmenter is read-only; `cut` may run on any number of threads at
// once. `default_segmenter` builds the process's one instance exactly once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::search {

enum class SegmentMode {
  Default,
  // Also yields the shorter dictionary words of two and three characters inside a longer
  // word, before the word itself, so the words of one text can overlap.
  Search,
};

// Whether runs of plain ASCII text may take the short way: the segmenter's own method cuts
// such a run by fixed rules alone (letters then letters and digits; digits then digits and
// dots; any other character on its own) unless a dictionary word occurs in it, so the short
// way yields the same words without the dictionary's tables. Off only to compare the two.
enum class AsciiShortcut { On, Off };

struct SegmentWord {
  size_t byte_from = 0;
  size_t byte_to = 0;
  size_t char_from = 0;
  size_t char_len = 0;
};

class Segmenter {
 public:
  // Loads the dictionaries from `dir`. A missing or unreadable file, or one the segmenter's
  // loader would reject, is an error naming the file: the loader itself aborts the process.
  static Result<std::unique_ptr<Segmenter>> load(const std::filesystem::path& dir);
  ~Segmenter();
  Segmenter(const Segmenter&) = delete;
  Segmenter& operator=(const Segmenter&) = delete;

  // Appends the words of `text` in the segmenter's order (with the step for words missing
  // from the dictionary on), every offset shifted by `byte_base` and `char_base`. Returns the
  // number of characters in `text`.
  size_t cut(std::string_view text, SegmentMode mode, size_t byte_base, size_t char_base,
             std::vector<SegmentWord>& out, AsciiShortcut shortcut = AsciiShortcut::On) const;

 private:
  struct Impl;
  explicit Segmenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The names of the files the segmenter loads from its dictionary folder.
inline constexpr const char* kDictionaryFiles[] = {"jieba.dict.utf8", "user.dict.utf8", "hmm_model.utf8"};

// The dictionary folder `default_segmenter` loads from: the one set here, else the first of
// <program folder>/../share/ferrowood/jieba (installed) and <program folder>/share/ferrowood/jieba
// (the build tree) that exists. For tests and tools; call before the first use.
void set_dictionary_dir(std::filesystem::path dir);
std::filesystem::path dictionary_dir();

// The process's one segmenter, loaded on first use from dictionary_dir(). A failed load is
// reported to this caller and tried again by the next one.
Result<const Segmenter*> default_segmenter();

}  // namespace fw::fs::search
