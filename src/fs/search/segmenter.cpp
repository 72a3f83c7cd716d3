#include "fs/search/segmenter.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "cppjieba/DictTrie.hpp"
#include "cppjieba/HMMModel.hpp"
#include "cppjieba/MixSegment.hpp"
#include "cppjieba/QuerySegment.hpp"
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

Result<std::ifstream> open_dictionary_file(const stdfs::path& path) {
  std::error_code ec;
  std::ifstream in;
  if (stdfs::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open()) return fail("The Chinese word segmenter's dictionary file cannot be read: " + path.string());
  return in;
}

std::unexpected<Error> damaged(const stdfs::path& path, size_t line) {
  return fail("The Chinese word segmenter's dictionary file is damaged: " + path.string() + " (line " +
              std::to_string(line) + ")");
}

// Every line of the main dictionary is "word frequency tag". Its words made of ASCII alone
// go to `ascii_words`.
Result<void> check_word_dictionary(const stdfs::path& path, std::vector<std::string>& ascii_words) {
  auto in = FW_TRY(open_dictionary_file(path));
  std::string line;
  std::vector<std::string> fields;
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    limonp::Split(line, fields, " ");
    if (fields.size() != 3) return damaged(path, n);
    if (utf8::is_ascii(fields[0])) ascii_words.push_back(fields[0]);
  }
  if (n == 0) return damaged(path, 0);
  return {};
}

// The user dictionary's lines are "word [frequency] [tag]", blank lines skipped.
Result<void> read_user_dictionary(const stdfs::path& path, std::vector<std::string>& ascii_words) {
  auto in = FW_TRY(open_dictionary_file(path));
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    limonp::Split(line, fields, " ");
    if (!fields.empty() && utf8::is_ascii(fields[0])) ascii_words.push_back(fields[0]);
  }
  return {};
}

bool is_ascii_letter(cppjieba::Rune r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }
bool is_ascii_digit(cppjieba::Rune r) { return r >= '0' && r <= '9'; }

// The words the segmenter's method gives a run of ASCII text in which no dictionary word
// occurs: every character is then a word of one character to the dictionary step, so the
// whole run goes to the step for unknown words, which cuts ASCII by these rules alone; and
// search mode adds nothing, having no dictionary word to find inside a longer one.
void cut_ascii_run(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
                   std::vector<cppjieba::WordRange>& out) {
  for (auto left = begin; left != end;) {
    auto right = left + 1;
    if (is_ascii_letter(left->rune)) {
      while (right != end && (is_ascii_letter(right->rune) || is_ascii_digit(right->rune))) ++right;
    } else if (is_ascii_digit(left->rune)) {
      while (right != end && (is_ascii_digit(right->rune) || right->rune == '.')) ++right;
    }
    out.emplace_back(left, right - 1);
    left = right;
  }
}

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
      if (fields.size() != 4) return damaged(path, n);
    } else {
      limonp::Split(line, fields, ",");
      for (const auto& item : fields) {
        limonp::Split(item, pair, ":");
        cppjieba::Unicode unicode;
        if (pair.size() != 2 || !cppjieba::DecodeUTF8RunesInString(pair[0], unicode) || unicode.size() != 1)
          return damaged(path, n);
      }
    }
    ++content_lines;
  }
  if (content_lines < 9) return damaged(path, n);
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
  Impl(const stdfs::path& dir, std::vector<std::string> ascii_words)
      : dict(file_in(dir, "jieba.dict.utf8").string(), file_in(dir, "user.dict.utf8").string()),
        model(file_in(dir, "hmm_model.utf8").string()),
        mix(&dict, &model),
        query(&dict, &model),
        ascii_words(std::move(ascii_words)) {}

  // A run of ASCII text in which no dictionary word occurs (`bytes`: the run's text).
  bool takes_ascii_rules(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
                         std::string_view bytes) const {
    if (!std::all_of(begin, end, [](const cppjieba::RuneStr& r) { return r.rune < 0x80; })) return false;
    return std::ranges::none_of(ascii_words, [&](const std::string& w) { return bytes.find(w) != bytes.npos; });
  }

  cppjieba::DictTrie dict;
  cppjieba::HMMModel model;
  cppjieba::MixSegment mix;
  cppjieba::QuerySegment query;
  std::vector<std::string> ascii_words;  // of both dictionaries
};

Segmenter::Segmenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Segmenter::~Segmenter() = default;

Result<std::unique_ptr<Segmenter>> Segmenter::load(const stdfs::path& dir) {
  std::vector<std::string> ascii_words;
  FW_TRY(check_word_dictionary(file_in(dir, "jieba.dict.utf8"), ascii_words));
  FW_TRY(read_user_dictionary(file_in(dir, "user.dict.utf8"), ascii_words));
  FW_TRY(check_hmm_model(file_in(dir, "hmm_model.utf8")));
  return std::unique_ptr<Segmenter>(new Segmenter(std::make_unique<Impl>(dir, std::move(ascii_words))));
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
        cut_ascii_run(it, end, ranges);
      else if (mode == SegmentMode::Search)
        impl_->query.Cut(it, end, ranges, true);
      else
        impl_->mix.Cut(it, end, ranges, true);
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
