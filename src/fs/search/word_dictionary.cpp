#include "fs/search/word_dictionary.hpp"

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "cppjieba/Unicode.hpp"
#include "fs/search/dictionary_file.hpp"
#include "limonp/StringUtil.hpp"
#include "teralith_common/try.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace stdfs = std::filesystem;

namespace {

// Node numbers are 32 bits, the largest one meaning "no node".
constexpr size_t kMaxNodes = UINT32_MAX - 1;

// The words as read, in line order, their characters end to end in one buffer.
struct ReadWords {
  struct Word {
    uint32_t begin;
    uint32_t length;
    double weight;
  };
  std::vector<Rune> runes;
  std::vector<Word> words;
  std::vector<Rune> user_single_chars;
  std::vector<std::string> ascii;

  std::span<const Rune> spelling(const Word& w) const { return {runes.data() + w.begin, w.length}; }

  // Decodes `word` as the segmenter's dictionary loader decodes it, and keeps it unless it
  // is empty; false for a word the loader cannot decode (not UTF-8 to it).
  bool add(const std::string& word, double weight) {
    cppjieba::Unicode decoded;
    if (!cppjieba::DecodeUTF8RunesInString(word, decoded)) return false;
    if (decoded.empty()) return true;
    words.push_back({static_cast<uint32_t>(runes.size()), static_cast<uint32_t>(decoded.size()), weight});
    runes.insert(runes.end(), decoded.begin(), decoded.end());
    if (utf8::is_ascii(word)) ascii.push_back(word);
    return true;
  }
};

// What the main dictionary gives the user dictionary's weights.
struct MainTotals {
  double freq_sum = 0;
  double min_weight = 0;
  double median_weight = 0;
};

// Every line is "word frequency tag". A line whose word the loader cannot decode still
// counts in the total and the median, with the frequency of the last line it could decode
// (the loader reuses that line's record): kept so, the weights of every other word stay
// the same. Before any such line, the loader's record holds no frequency at all; those
// lines are left out, since any guess could make every word weigh nothing.
Result<MainTotals> read_main_dictionary(const stdfs::path& path, ReadWords& out) {
  auto in = FW_TRY(open_dictionary_file(path));
  std::string line;
  std::vector<std::string> fields;
  std::vector<double> line_freqs;
  std::optional<double> last_freq;
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    limonp::Split(line, fields, " ");
    if (fields.size() != 3) return dictionary_damaged(path, n);
    const double freq = std::atof(fields[1].c_str());
    if (out.add(fields[0], freq)) last_freq = freq;
    if (last_freq) line_freqs.push_back(*last_freq);
  }
  if (n == 0) return dictionary_damaged(path, 0);
  if (line_freqs.empty()) return dictionary_damaged(path, 1);

  MainTotals totals;
  for (const double f : line_freqs) totals.freq_sum += f;
  for (auto& f : line_freqs) f = std::log(f / totals.freq_sum);
  for (auto& w : out.words) w.weight = std::log(w.weight / totals.freq_sum);
  const auto middle = line_freqs.begin() + static_cast<std::ptrdiff_t>(line_freqs.size() / 2);
  std::nth_element(line_freqs.begin(), middle, line_freqs.end());
  totals.median_weight = *middle;
  totals.min_weight = *std::min_element(line_freqs.begin(), middle + 1);
  return totals;
}

// Lines are "word", "word tag" or "word frequency tag"; blank lines and lines of another
// shape are skipped.
Result<void> read_user_dictionary(const stdfs::path& path, const MainTotals& totals, ReadWords& out) {
  auto in = FW_TRY(open_dictionary_file(path));
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    limonp::Split(line, fields, " ");
    double weight = totals.median_weight;
    if (fields.size() == 3)
      weight = std::log(1.0 * std::atoi(fields[1].c_str()) / totals.freq_sum);
    else if (fields.size() > 3)
      continue;
    const size_t before = out.words.size();
    if (out.add(fields[0], weight) && out.words.size() > before && out.words.back().length == 1)
      out.user_single_chars.push_back(out.runes[out.words.back().begin]);
  }
  return {};
}

}  // namespace

// Lays the words out breadth first: the words under one node are a range of the sorted
// list, the node's own word (if any) first, then one range per next character.
struct WordDictionary::Builder {
  struct Pending {
    Node node;
    uint32_t lo, hi;  // into `order`
  };
  const ReadWords& read;
  std::vector<uint32_t> order;  // one index into read.words per distinct word, sorted by spelling

  explicit Builder(const ReadWords& r) : read(r) {
    std::vector<uint32_t> all(read.words.size());
    std::iota(all.begin(), all.end(), 0u);
    std::stable_sort(all.begin(), all.end(), [this](uint32_t a, uint32_t b) { return less(a, b); });
    // Of a word given more than once, the last line holds.
    for (size_t i = 0; i < all.size(); ++i)
      if (i + 1 == all.size() || less(all[i], all[i + 1])) order.push_back(all[i]);
  }

  bool less(uint32_t a, uint32_t b) const {
    const auto x = read.spelling(read.words[a]);
    const auto y = read.spelling(read.words[b]);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  }
  Rune rune_at(uint32_t k, size_t depth) const { return read.runes[read.words[order[k]].begin + depth]; }
  uint32_t length_of(uint32_t k) const { return read.words[order[k]].length; }

  Result<void> build(WordDictionary& d) {
    std::vector<Pending> level{{kRoot, 0, static_cast<uint32_t>(order.size())}};
    std::vector<Pending> next;
    d.keys_.push_back(0);
    d.weights_.push_back(0);
    for (size_t depth = 0; !level.empty(); ++depth) {
      next.clear();
      for (auto [node, lo, hi] : level) {
        d.first_child_.push_back(static_cast<uint32_t>(d.keys_.size()));
        if (lo < hi && length_of(lo) == depth) {
          d.weights_[node] = read.words[order[lo]].weight;
          d.word_bits_.resize(node / 64 + 1);
          d.word_bits_[node / 64] |= uint64_t{1} << (node % 64);
          ++lo;
        }
        while (lo < hi) {
          const Rune r = rune_at(lo, depth);
          uint32_t end = lo + 1;
          while (end < hi && rune_at(end, depth) == r) ++end;
          if (d.keys_.size() >= kMaxNodes) return fail("The Chinese word segmenter's dictionary is too large");
          next.push_back({static_cast<Node>(d.keys_.size()), lo, end});
          d.keys_.push_back(r);
          d.weights_.push_back(0);
          lo = end;
        }
      }
      level.swap(next);
    }
    d.first_child_.push_back(static_cast<uint32_t>(d.keys_.size()));
    d.word_bits_.resize(d.keys_.size() / 64 + 1);
    d.root_table_.assign(kRootTableSize, kRoot);
    for (uint32_t c = d.first_child_[0]; c < d.first_child_[1] && d.keys_[c] < kRootTableSize; ++c)
      d.root_table_[d.keys_[c]] = c;
    return {};
  }
};

Result<WordDictionary> WordDictionary::load(const stdfs::path& main_file, const stdfs::path& user_file) {
  ReadWords read;
  const auto totals = FW_TRY(read_main_dictionary(main_file, read));
  FW_TRY(read_user_dictionary(user_file, totals, read));

  WordDictionary d;
  FW_TRY(Builder(read).build(d));
  d.min_weight_ = totals.min_weight;
  d.user_single_chars_ = std::move(read.user_single_chars);
  std::sort(d.user_single_chars_.begin(), d.user_single_chars_.end());
  d.ascii_words_ = std::move(read.ascii);
  return d;
}

bool WordDictionary::contains(std::span<const Rune> runes) const {
  Node node = kRoot;
  for (const Rune r : runes) {
    node = child(node, r);
    if (node == kNoNode) return false;
  }
  return node != kRoot && is_word(node);
}

}  // namespace fw::fs::search
