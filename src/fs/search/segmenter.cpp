#include "fs/search/segmenter.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

// The model's header relies on the dictionary's for its logging and constants; the model is
// only read into the step for words missing from the dictionary.
#include "cppjieba/DictTrie.hpp"
#include "cppjieba/HMMModel.hpp"
#include "fs/search/dictionary_file.hpp"
#include "fs/search/hidden_markov_cut.hpp"
#include "fs/search/word_dictionary.hpp"
#include "teralith_common/try.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace stdfs = std::filesystem;

namespace {

// Marks a malformed UTF-8 sequence among the decoded characters; it is no character at all,
// so it never reaches the segmenter.
constexpr cppjieba::Rune kMalformed = 0xFFFFFFFF;

// The segmenter cuts sentences apart at these characters and yields each one as a word of
// its own (cppjieba::SPECIAL_SEPARATORS).
bool is_separator(cppjieba::Rune r) { return r == ' ' || r == '\t' || r == '\n' || r == 0xFF0C || r == 0x3002; }

stdfs::path file_in(const stdfs::path& dir, const char* name) { return dir / name; }

// The model: start probabilities (4 numbers), the 4x4 transition matrix, then the emission
// probabilities of the four states as "character:probability" lists. Blank lines and lines
// starting with '#' are skipped, as the loader skips them.
Result<void> check_hmm_model(const stdfs::path& path) {
  auto in = FW_TRY(open_dictionary_file(path));
  std::string line;
  std::vector<std::string> fields;
  std::vector<std::string> pair;
  size_t n = 0;
  size_t content_lines = 0;
  while (content_lines < 9 && std::getline(in, line)) {
    ++n;
    limonp::Trim(line);
    if (line.empty() || line.starts_with("#")) continue;
    if (content_lines < 5) {
      limonp::Split(line, fields, " ");
      if (fields.size() != 4) return dictionary_damaged(path, n);
    } else {
      limonp::Split(line, fields, ",");
      for (const auto& item : fields) {
        limonp::Split(item, pair, ":");
        cppjieba::Unicode unicode;
        if (pair.size() != 2 || !cppjieba::DecodeUTF8RunesInString(pair[0], unicode) || unicode.size() != 1)
          return dictionary_damaged(path, n);
      }
    }
    ++content_lines;
  }
  if (content_lines < 9) return dictionary_damaged(path, n);
  return {};
}

std::mutex& load_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::atomic<const Segmenter*> g_default{nullptr};
stdfs::path& dictionary_dir_override() {
  static auto* dir = new stdfs::path;
  return *dir;
}

stdfs::path program_folder() {
  std::error_code ec;
  const auto exe = stdfs::read_symlink("/proc/self/exe", ec);
  return ec ? stdfs::path() : exe.parent_path();
}

}  // namespace

struct Segmenter::Impl {
  Impl(WordDictionary words, const stdfs::path& dir)
      : dict(std::move(words)), hmm(cppjieba::HMMModel(file_in(dir, "hmm_model.utf8").string())) {}

  // A run of ASCII text in which no dictionary word occurs (`bytes`: the run's text).
  bool takes_ascii_rules(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
                         std::string_view bytes) const {
    if (!std::all_of(begin, end, [](const cppjieba::RuneStr& r) { return r.rune < 0x80; })) return false;
    return std::ranges::none_of(dict.ascii_words(),
                                [&](const std::string& w) { return bytes.find(w) != bytes.npos; });
  }

  WordDictionary dict;
  HiddenMarkovCut hmm;
};

namespace {

using RuneIt = cppjieba::RuneStrArray::const_iterator;

// No dictionary word is longer than this many characters as far as the cut is concerned.
constexpr size_t kMaxWordChars = 512;

// Cuts the runs of one text; holds the buffers the runs share.
class RunCutter {
 public:
  RunCutter(const WordDictionary& dict, const HiddenMarkovCut& hmm) : dict_(dict), hmm_(hmm) {}

  // The words of a run of ASCII text in which no dictionary word occurs: every character is
  // then a word of one character to the dictionary step, so the whole run goes to the step
  // for unknown words, which cuts ASCII by its own rules alone; and search mode adds
  // nothing, having no dictionary word to find inside a longer one.
  void cut_ascii(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out) {
    hmm_.cut(begin, end, out, hmm_scratch_);
  }

  void cut(RuneIt begin, RuneIt end, SegmentMode mode, std::vector<cppjieba::WordRange>& out) {
    choose_words(begin, end);
    if (mode == SegmentMode::Default) {
      cut_mixed(begin, end, out);
      return;
    }
    mixed_.clear();
    cut_mixed(begin, end, mixed_);
    for (const auto& word : mixed_) {
      add_inner_words(word, 2, out);
      add_inner_words(word, 3, out);
      out.push_back(word);
    }
  }

 private:
  // The most probable cut into dictionary words, from the right: the word starting at i is
  // the one (of one character, or any dictionary word from i) whose weight plus the best
  // score after it is the greatest, the shortest winning a tie. A character the dictionary
  // does not hold alone weighs the least weight. Leaves the chosen lengths in length_.
  void choose_words(RuneIt begin, RuneIt end) {
    const size_t n = static_cast<size_t>(end - begin);
    score_.resize(n);
    length_.resize(n);
    for (size_t i = n; i-- > 0;) {
      double best = cppjieba::MIN_DOUBLE;  // the score of a cut no choice improves on
      uint32_t best_length = 1;
      auto node = dict_.child(WordDictionary::kRoot, begin[i].rune);
      const bool single = node != WordDictionary::kNoNode && dict_.is_word(node);
      consider(i, i, single ? dict_.weight(node) : dict_.min_weight(), best, best_length);
      for (size_t j = i + 1; node != WordDictionary::kNoNode && j < n && j - i < kMaxWordChars; ++j) {
        node = dict_.child(node, begin[j].rune);
        if (node == WordDictionary::kNoNode) break;
        if (dict_.is_word(node)) consider(i, j, dict_.weight(node), best, best_length);
      }
      score_[i] = best;
      length_[i] = best_length;
    }
  }

  // The word [i, last] against the best so far (summed as the segmenter's method sums, so
  // that ties fall the same way).
  void consider(size_t i, size_t last, double weight, double& best, uint32_t& best_length) const {
    double score = 0.0;
    if (last + 1 < score_.size()) score += score_[last + 1];
    score += weight;
    if (score > best) {
      best = score;
      best_length = static_cast<uint32_t>(last - i + 1);
    }
  }

  // The chosen words, each stretch of single characters that are not words of the user
  // dictionary going to the step for words missing from the dictionary as one.
  void cut_mixed(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out) {
    const size_t n = static_cast<size_t>(end - begin);
    for (size_t i = 0; i < n;) {
      if (length_[i] > 1 || dict_.is_user_single_char_word(begin[i].rune)) {
        out.emplace_back(begin + i, begin + i + length_[i] - 1);
        i += length_[i];
        continue;
      }
      size_t j = i + 1;
      while (j < n && length_[j] == 1 && !dict_.is_user_single_char_word(begin[j].rune)) ++j;
      hmm_.cut(begin + i, begin + j, out, hmm_scratch_);
      i = j;
    }
  }

  // The dictionary words of `chars` characters inside `word`, when it is longer.
  void add_inner_words(const cppjieba::WordRange& word, size_t chars, std::vector<cppjieba::WordRange>& out) const {
    if (word.Length() <= chars) return;
    Rune spelling[3];
    for (size_t i = 0; i + chars <= word.Length(); ++i) {
      for (size_t k = 0; k < chars; ++k) spelling[k] = word.left[i + k].rune;
      if (dict_.contains({spelling, chars})) out.emplace_back(word.left + i, word.left + i + chars - 1);
    }
  }

  const WordDictionary& dict_;
  const HiddenMarkovCut& hmm_;
  std::vector<double> score_;      // the best score of the text from i on
  std::vector<uint32_t> length_;   // the length of the word the best cut starts at i
  std::vector<cppjieba::WordRange> mixed_;
  HiddenMarkovCut::Scratch hmm_scratch_;
};

}  // namespace

Segmenter::Segmenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Segmenter::~Segmenter() = default;

Result<std::unique_ptr<Segmenter>> Segmenter::load(const stdfs::path& dir) {
  auto words = FW_TRY(WordDictionary::load(file_in(dir, "jieba.dict.utf8"), file_in(dir, "user.dict.utf8")));
  FW_TRY(check_hmm_model(file_in(dir, "hmm_model.utf8")));
  auto segmenter = std::unique_ptr<Segmenter>(new Segmenter(std::make_unique<Impl>(std::move(words), dir)));
  malloc_trim(0);  // hand back the pages the dictionary's build buffers held
  return segmenter;
}

size_t Segmenter::cut(std::string_view text, SegmentMode mode, size_t byte_base, size_t char_base,
                      std::vector<SegmentWord>& out, AsciiShortcut shortcut) const {
  cppjieba::RuneStrArray decoded;
  decoded.reserve(text.size());
  uint32_t chars = 0;
  for (size_t at = 0; at < text.size(); ++chars) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      decoded.push_back(cppjieba::RuneStr(byte, static_cast<uint32_t>(at), 1, chars, 1));
      ++at;
      continue;
    }
    const auto d = utf8::decode(text, at);
    const cppjieba::Rune rune = d.code_point == utf8::kInvalid ? kMalformed : d.code_point;
    decoded.push_back(cppjieba::RuneStr(rune, static_cast<uint32_t>(at), static_cast<uint32_t>(d.length), chars, 1));
    at += d.length;
  }

  const auto& runes = decoded;
  std::vector<cppjieba::WordRange> ranges;
  RunCutter cutter(impl_->dict, impl_->hmm);
  for (auto it = runes.begin(); it != runes.end();) {
    if (it->rune == kMalformed) {
      ++it;
    } else if (is_separator(it->rune)) {
      ranges.emplace_back(it, it);  // what the segmenter makes of a lone separator
      ++it;
    } else {
      auto end = it;
      while (end != runes.end() && end->rune != kMalformed && !is_separator(end->rune)) ++end;
      const size_t run_end = end == runes.end() ? text.size() : end->offset;
      const auto bytes = text.substr(it->offset, run_end - it->offset);
      if (shortcut == AsciiShortcut::On && impl_->takes_ascii_rules(it, end, bytes))
        cutter.cut_ascii(it, end, ranges);
      else
        cutter.cut(it, end, mode, ranges);
      it = end;
    }
  }

  out.reserve(out.size() + ranges.size());
  for (const auto& r : ranges) {
    out.push_back(SegmentWord{.byte_from = byte_base + r.left->offset,
                              .byte_to = byte_base + r.right->offset + r.right->len,
                              .char_from = char_base + r.left->unicode_offset,
                              .char_len = size_t{r.right->unicode_offset} - r.left->unicode_offset + 1});
  }
  return chars;
}

void set_dictionary_dir(stdfs::path dir) {
  std::lock_guard lock(load_mutex());
  dictionary_dir_override() = std::move(dir);
}

stdfs::path dictionary_dir() {
  {
    std::lock_guard lock(load_mutex());
    if (!dictionary_dir_override().empty()) return dictionary_dir_override();
  }
  const auto program = program_folder();
  const stdfs::path installed = program / ".." / "share" / "ferrowood" / "jieba";
  std::error_code ec;
  if (stdfs::is_directory(installed, ec)) return installed.lexically_normal();
  return program / "share" / "ferrowood" / "jieba";
}

Result<const Segmenter*> default_segmenter() {
  if (const auto* s = g_default.load(std::memory_order_acquire)) return s;
  const auto dir = dictionary_dir();
  std::lock_guard lock(load_mutex());
  if (const auto* s = g_default.load(std::memory_order_relaxed)) return s;
  auto loaded = FW_TRY(Segmenter::load(dir));
  const Segmenter* s = loaded.release();  // never freed: searches may run until the process ends
  g_default.store(s, std::memory_order_release);
  return s;
}

}  // namespace fw::fs::search
