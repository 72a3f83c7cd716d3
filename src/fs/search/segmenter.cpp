#include "fs/search/segmenter.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// The segmenter cuts sentences apart at these characters and yields each one as a word of
// its own (cppjieba::SPECIAL_SEPARATORS).
constexpr bool is_separator(cppjieba::Rune r) { return r == ' ' || r == '\t' || r == '\n' || r == 0xFF0C || r == 0x3002; }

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
      : dict(std::move(words)), hmm(cppjieba::HMMModel(file_in(dir, "hmm_model.utf8").string())) {
    // Each byte the ASCII words hold gets a bit (bytes beyond the 64th share them).
    uint32_t distinct = 0;
    for (const std::string& w : dict.ascii_words()) {
      uint64_t bits = 0;
      for (const char c : w) {
        auto& bit = byte_bits[static_cast<unsigned char>(c)];
        if (bit == 0) bit = uint64_t{1} << (distinct++ % 64);
        bits |= bit;
      }
      word_bits.push_back(bits);
    }
    // One byte of each word, a mark rather than a letter or digit where it has one: a run
    // with none of these bytes holds no word, and most runs are letters and digits alone.
    for (const std::string& w : dict.ascii_words()) {
      const auto mark = std::find_if(w.begin(), w.end(), [](char c) {
        return !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && !(c >= '0' && c <= '9');
      });
      key_bits |= byte_bits[static_cast<unsigned char>(mark != w.end() ? *mark : w.front())];
    }
  }

  // Whether a dictionary word occurs in a run of ASCII text (`bits`: the byte_bits of its
  // bytes, or'ed). A word with a byte the run lacks cannot occur in it, and is not
  // searched for: most runs lack the marks the ASCII words have ("C++", "AT&T").
  bool holds_ascii_word(std::string_view run, uint64_t bits) const {
    if ((bits & key_bits) == 0) return false;
    const auto& words = dict.ascii_words();
    for (size_t i = 0; i < words.size(); ++i) {
      if ((word_bits[i] & ~bits) == 0 && run.find(words[i]) != run.npos) return true;
    }
    return false;
  }

  WordDictionary dict;
  HiddenMarkovCut hmm;
  std::array<uint64_t, 128> byte_bits{};  // by ASCII byte; 0 for a byte no ASCII word has
  std::vector<uint64_t> word_bits;        // by ASCII word
  uint64_t key_bits = 0;                  // the bit of one byte of each ASCII word
};

namespace {

using RuneIt = cppjieba::RuneStrArray::const_iterator;

// No dictionary word is longer than this many characters as far as the cut is concerned.
constexpr size_t kMaxWordChars = 512;

// The buffers of one thread's cuts, kept from one text to the next: a rebuild cuts two
// short texts a page, each in runs of a sentence or so, and growing these afresh each time
// cost more than the cutting of many a page.
struct CutBuffers {
  std::vector<cppjieba::RuneStr> runes;  // the run being cut, decoded
  std::vector<cppjieba::WordRange> ranges;
  std::vector<double> score;
  std::vector<uint32_t> length;
  std::vector<cppjieba::WordRange> mixed;
  HiddenMarkovCut::Scratch hmm;
};

// Buffers grown past this many characters of one run are let go after the text, so that a
// thread that once cut a long run without a separator does not keep its memory.
constexpr size_t kKeptRuneCapacity = 1024;

// Cuts the runs of one text, in the buffers it is given.
class RunCutter {
 public:
  RunCutter(const WordDictionary& dict, const HiddenMarkovCut& hmm, CutBuffers& buffers)
      : dict_(dict),
        hmm_(hmm),
        score_(buffers.score),
        length_(buffers.length),
        mixed_(buffers.mixed),
        hmm_scratch_(buffers.hmm) {}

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
  std::vector<double>& score_;     // the best score of the text from i on
  std::vector<uint32_t>& length_;  // the length of the word the best cut starts at i
  std::vector<cppjieba::WordRange>& mixed_;
  HiddenMarkovCut::Scratch& hmm_scratch_;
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

namespace {

// What a byte is to the cutting of ASCII text, looked up once per byte of a run.
enum ByteClass : uint8_t {
  kLetter = 1,
  kDigit = 2,
  kDot = 4,
  kEndsAsciiRun = 8,  // a separator, or a byte of a character beyond ASCII
};
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' && c < 0x80) classes[c] = kLetter;
    if (c >= '0' && c <= '9') classes[c] = kDigit;
    if (c == '.') classes[c] = kDot;
    if (c >= 0x80 || is_separator(c)) classes[c] = kEndsAsciiRun;
  }
  return classes;
}();

bool is_ascii_letter(unsigned char c) { return kByteClass[c] & kLetter; }
bool is_ascii_digit(unsigned char c) { return kByteClass[c] & kDigit; }
// The character at `at` (REQUIRES: at < text.size(), text[at] beyond ASCII). The three-byte
// characters of Chinese text are decoded here, in the loop that reads a run: the compiler
// kept the general decoder a call of its own, one per character.
[[gnu::always_inline]] inline utf8::Decoded decode_beyond_ascii(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (utf8::starts_plain_three_byte(p, text.size() - at)) {
    return {static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  return utf8::decode(text, at);
}

bool ends_run(const utf8::Decoded& d) { return d.code_point == utf8::kInvalid || is_separator(d.code_point); }

// The words of a run of ASCII text in which no dictionary word occurs: every character is
// then a word of one character to the dictionary step, so the whole run goes to the step
// for words missing from the dictionary, which cuts ASCII by its own rules alone (letters
// then letters and digits; digits then digits and dots; any other character on its own);
// and search mode adds nothing, having no dictionary word to find inside a longer one. So
// the words come straight from the bytes, [from, to) of `text`, whose first character is
// character `char_from`.
void cut_by_ascii_rules(std::string_view text, size_t from, size_t to, size_t byte_base, size_t char_from,
                        std::vector<SegmentWord>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = from; i < to;) {
    size_t j = i + 1;
    if (is_ascii_letter(p[i])) {
      while (j < to && (kByteClass[p[j]] & (kLetter | kDigit))) ++j;
    } else if (is_ascii_digit(p[i])) {
      while (j < to && (kByteClass[p[j]] & (kDigit | kDot))) ++j;
    }
    out.push_back(SegmentWord{.byte_from = byte_base + i,
                              .byte_to = byte_base + j,
                              .char_from = char_from + (i - from),
                              .char_len = j - i});
    i = j;
  }
}

}  // namespace

size_t Segmenter::cut(std::string_view text, SegmentMode mode, size_t byte_base, size_t char_base,
                      std::vector<SegmentWord>& out, AsciiShortcut shortcut) const {
  // Runs of text between separators and malformed sequences are cut one at a time. A run
  // of ASCII alone, most of a page in a Western language, is cut from its bytes when the
  // ASCII rules apply to it; any other run is decoded and goes through the dictionary.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  thread_local CutBuffers buffers;
  auto& runes = buffers.runes;
  auto& ranges = buffers.ranges;
  RunCutter cutter(impl_->dict, impl_->hmm, buffers);
  size_t chars = 0;  // characters before `at`
  // A separator is a word of its own.
  const auto separator_word = [&](size_t at, size_t len) {
    out.push_back(SegmentWord{.byte_from = byte_base + at, .byte_to = byte_base + at + len,
                              .char_from = char_base + chars, .char_len = 1});
  };
  for (size_t at = 0; at < n;) {
    if (p[at] < 0x80) {
      if (is_separator(p[at])) {
        separator_word(at, 1);
        ++at;
        ++chars;
        continue;
      }
      uint64_t bits = 0;
      size_t end = at;
      while (end < n && !(kByteClass[p[end]] & kEndsAsciiRun)) bits |= impl_->byte_bits[p[end++]];
      // The run ends here unless the character here is one that goes on with it.
      const bool ascii_run = end == n || p[end] < 0x80 || ends_run(utf8::decode(text, end));
      if (ascii_run && shortcut == AsciiShortcut::On && !impl_->holds_ascii_word(std::string_view(text.data() + at, end - at), bits)) {
        cut_by_ascii_rules(text, at, end, byte_base, char_base + chars, out);
        chars += end - at;
        at = end;
        continue;
      }
    } else {
      const auto d = decode_beyond_ascii(text, at);
      if (ends_run(d)) {
        // A malformed sequence is no word.
        if (d.code_point != utf8::kInvalid) separator_word(at, d.length);
        at += d.length;
        ++chars;
        continue;
      }
    }
    // The run that starts at `at`, decoded up to the separator or malformed sequence that
    // ends it.
    runes.clear();
    while (at < n) {
      if (p[at] < 0x80) {
        if (is_separator(p[at])) break;
        runes.emplace_back(p[at], static_cast<uint32_t>(at), 1, static_cast<uint32_t>(chars), 1);
        ++at;
        ++chars;
        continue;
      }
      const auto d = decode_beyond_ascii(text, at);
      if (ends_run(d)) break;
      runes.emplace_back(d.code_point, static_cast<uint32_t>(at), static_cast<uint32_t>(d.length),
                         static_cast<uint32_t>(chars), 1);
      at += d.length;
      ++chars;
    }
    ranges.clear();
    cutter.cut(runes.data(), runes.data() + runes.size(), mode, ranges);
    for (const auto& r : ranges) {
      out.push_back(SegmentWord{.byte_from = byte_base + r.left->offset,
                                .byte_to = byte_base + r.right->offset + r.right->len,
                                .char_from = char_base + r.left->unicode_offset,
                                .char_len = size_t{r.right->unicode_offset} - r.left->unicode_offset + 1});
    }
  }
  if (runes.capacity() > kKeptRuneCapacity) buffers = CutBuffers{};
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
