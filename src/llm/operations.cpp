/*
 * Prepares wiki text and user questions for a language model. One group works on pages: it strips
 * images and decodes entities, collects link targets and makes one-line summaries. The other turns
 * a question into search keywords, and scores a page's sections by given terms to keep the best
 * ones within a character budget. The functions hold no state and return new strings; the helpers
 * pass views into the caller's text, which must stay alive while they are used. Budgets count
 * characters, not bytes.
 */
#include "llm/operations.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include <utf8/utf8.hpp>

#include "base/unicode_text.hpp"

namespace fw::llm {

namespace {

// The patterns below all begin with an ASCII byte, which never occurs inside the bytes of
// another character, so they are matched by stepping through the text byte by byte.
struct Match {
  // `end` is the offset just past the match and must lie beyond its start, or replace_all would
  // never advance.
  size_t end;
  std::string replacement;
};
using Matcher = std::function<std::optional<Match>(std::string_view text, size_t at)>;

// Every non-overlapping match, leftmost first, replaced; replaced text is not scanned again.
std::string replace_all(std::string_view text, const Matcher& match) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (auto m = match(text, i)) {
      out += m->replacement;
      i = m->end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// !\[\[[^\]]+\.(png|jpg|jpeg|gif|bmp|svg|webp)\]\]
std::optional<Match> wiki_image(std::string_view t, size_t at) {
  if (!t.substr(at).starts_with("![[")) return std::nullopt;
  // The name ends at the first "]", which must be doubled. In "![[a.png]]" close is 8, the name is
  // "a.png" and the match ends at 10. Extensions are compared case-sensitively, and
  // "![[a.png|300]]" stays because its name does not end in one.
  const size_t close = t.find(']', at + 3);
  if (close == t.npos || !t.substr(close).starts_with("]]")) return std::nullopt;
  const std::string_view name = t.substr(at + 3, close - at - 3);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg", ".webp"}) {
    if (name.size() > ext.size() && name.ends_with(ext)) return Match{close + 2, ""};
  }
  return std::nullopt;
}

// !\[[^\]]*\]\([^)]+\)
std::optional<Match> md_image(std::string_view t, size_t at) {
  if (!t.substr(at).starts_with("![")) return std::nullopt;
  const size_t close = t.find(']', at + 2);
  if (close == t.npos || close + 1 >= t.size() || t[close + 1] != '(') return std::nullopt;
  const size_t paren = t.find(')', close + 2);
  // An empty address is no match, so "![a]()" stays as it is, while "![a](b)" is removed up to
  // offset 7.
  if (paren == t.npos || paren == close + 2) return std::nullopt;
  return Match{paren + 1, ""};
}

// A code that is not a Unicode scalar value gives nothing.
std::string character_of(uint32_t code) {
  std::string out;
  if (code < 0xD800 || (code > 0xDFFF && code <= 0x10FFFF)) utf8::append(out, code);
  return out;
}

// Digits in `base`; a number that does not fit in 32 bits counts as 0.
uint32_t number_or_zero(std::string_view digits, uint32_t base) {
  uint64_t v = 0;
  for (char c : digits) {
    const uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * base + d;
    if (v > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return static_cast<uint32_t>(v);
}

// &#x([0-9a-fA-F]+);
std::optional<Match> hex_entity(std::string_view t, size_t at) {
  if (!t.substr(at).starts_with("&#x")) return std::nullopt;
  size_t end = at + 3;
  while (end < t.size() && is_hex(t[end])) ++end;
  // At least one digit and the closing ";" are required; "&#x41;" becomes "A", whereas "&#x;" and
  // "&#x41" stay as written.
  if (end == at + 3 || end >= t.size() || t[end] != ';') return std::nullopt;
  return Match{end + 1, character_of(number_or_zero(t.substr(at + 3, end - at - 3), 16))};
}

// &#(\d+); where \d is any decimal digit (Nd); only ASCII digits give a number.
std::optional<Match> dec_entity(std::string_view t, size_t at) {
  if (!t.substr(at).starts_with("&#")) return std::nullopt;
  size_t end = at + 2;
  bool ascii = true;
  while (end < t.size()) {
    size_t next = end;
    // next_code_point moves `next` past the character, and `end` follows only if it was a digit,
    // so `end` stops exactly where the ";" must be.
    const uint32_t c = unicode::next_code_point(t, next);
    if (!u_isdigit(static_cast<UChar32>(c))) break;
    ascii = ascii && c < 0x80;
    end = next;
  }
  if (end == at + 2 || end >= t.size() || t[end] != ';') return std::nullopt;
  const uint32_t code = ascii ? number_or_zero(t.substr(at + 2, end - at - 2), 10) : 0;
  return Match{end + 1, character_of(code)};
}

// \n{3,}
std::optional<Match> blank_lines(std::string_view t, size_t at) {
  size_t end = at;
  while (end < t.size() && t[end] == '\n') ++end;
  if (end - at < 3) return std::nullopt;
  return Match{end, "\n\n"};
}

// The lines of a text: split at "\n", one "\r" before it removed, no empty last line after a
// final line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The results are views into `text`. "a\r\nb" gives "a" and "b"; "a\n\n" gives "a" and an empty
  // line. A "\r" at the very end, with no line feed after it, is kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == text.npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

// Replaces every character of `text` for which `pick` holds by one space.
std::string spaces_for(std::string_view text, const std::function<bool(uint32_t)>& pick) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const uint32_t c = unicode::next_code_point(text, i);
    if (pick(c)) {
      out += ' ';
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// `what` must not be empty: find would return the same position again and the loop would not end.
// Inserted text is not searched again.
void replace_every(std::string& s, std::string_view what, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = s.find(what, from)) != s.npos; from = at + what.size()) {
    out.append(s, from, at - from);
    out.append(with);
  }
  out.append(s, from);
  s = std::move(out);
}

// The phrases are applied one after another in this order, so a longer one must precede a phrase
// it contains: with "列出" first, "列出来" would leave a stray "来".
constexpr std::array<std::string_view, 22> kStopPhrases = {
    "列出来", "告诉我", "帮我", "给我", "找到", "搜索", "列出", "没有", "可以", "应该", "需要",
    "怎么",   "如何",   "为什么", "哪些", "哪个", "一个", "自己", "什么", "有关", "相关", "关于"};

constexpr std::u32string_view kFunctionChars =
    U"一上不个为也了人他们份会你到去吗吧呢和哦啊嗯在她好它就很我把是有条的看着篇能被要让说请跟这那都里";

constexpr std::u32string_view kOtherSeparators = U"！（），：；？、。《》【】‘’“”";

// Entries must be in lower case, because is_stop_word lower-cases the piece before comparing.
constexpr std::array<std::string_view, 48> kStopWords = {
    "the",  "a",     "an",    "is",   "are",   "was",   "were",  "be",    "been",   "and",   "or",    "but",
    "in",   "on",    "at",    "to",   "for",   "of",    "with",  "what",  "how",    "why",   "who",   "which",
    "where", "when", "can",   "do",   "does",  "did",   "will",  "would", "should", "i",     "me",    "my",
    "you",  "your",  "we",    "our",  "they",  "their", "this",  "that",  "these",  "those", "about", "from"};

bool is_separator(uint32_t c) {
  if (unicode::is_white_space(c)) return true;
  // The four ranges are all of the ASCII punctuation, hyphen and underscore included, so "foo-bar"
  // becomes two pieces.
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return true;
  }
  return kOtherSeparators.find(static_cast<char32_t>(c)) != kOtherSeparators.npos;
}

bool is_stop_word(std::string_view piece) {
  const std::string lower = lower_case(piece);
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

// Neighbouring separators produce empty pieces, which are dropped here, as are pure numbers:
// "2024" goes, "v2" stays.
bool keep_keyword(std::string_view piece) {
  if (piece.empty()) return false;
  if (piece.find_first_not_of("0123456789") == piece.npos) return false;
  return !is_stop_word(piece);
}

size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  // An empty needle is found everywhere without moving forward, so the loop below would never end.
  // Matches do not overlap: "aa" occurs twice in "aaaa".
  if (needle.empty()) return 0;
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != haystack.npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// A line beginning with "#" opens a new section, whatever its level. Blank text before a heading
// is not cut off as a section of its own but stays in front of that heading. Each line is written
// back with "\n", so CRLF endings are evened out and the last line gains a line feed.
std::vector<std::string> split_sections(std::string_view text) {
  std::vector<std::string> sections;
  std::string current;
  for (std::string_view line : lines_of(text)) {
    if (line.starts_with('#') && !is_blank(current)) sections.push_back(std::exchange(current, {}));
    current.append(line);
    current += '\n';
  }
  if (!is_blank(current)) sections.push_back(std::move(current));
  return sections;
}

// Which sections fit the budget, best first; empty when the best alone is too long (then
// `overflow` is set to it).
std::vector<bool> choose_sections(const std::vector<std::string>& sections, const std::vector<size_t>& scores,
                                  size_t max_chars, std::optional<size_t>& overflow) {
  std::vector<size_t> order(sections.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort leaves sections of equal score in document order, so the earlier one is tried
  // first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
  std::vector<bool> chosen(sections.size(), false);
  size_t total = 0;
  bool any = false;
  for (size_t i : order) {
    if (scores[i] == 0) break;
    const size_t n = utf8::count_chars(sections[i]);
    // Only the best section can get here, since `any` is set as soon as it fits. The returned
    // vector is empty, so a caller must test `overflow` before indexing it.
    if (!any && n > max_chars) {
      overflow = i;
      return {};
    }
    // A section that does not fit is skipped, not the end of the search. With a budget of 100 and
    // lengths 60, 50 and 30 from best to worst, the first and third are taken, 90 in total.
    if (total + n <= max_chars) {
      chosen[i] = true;
      total += n;
      any = true;
    }
  }
  return chosen;
}

}  // namespace

std::string lower_case(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  // The root locale makes the result independent of the user's language; Turkish rules, for
  // instance, would lower-case "I" differently.
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string truncate_chars(std::string_view text, size_t max_chars) {
  if (utf8::count_chars(text) <= max_chars) return std::string(text);
  std::string out(unicode::cut(text, max_chars, text.size()));
  // Added after the cut, so the marker's length comes on top of the shortened text.
  out += kTruncationMarker;
  return out;
}

// blank_lines must run last: an image removed from between two blank lines leaves "\n\n\n\n", and
// decoding "&#10;" can produce further line feeds. Both then shrink to one blank line.
std::string clean_wiki_content(std::string_view text) {
  std::string s = replace_all(text, wiki_image);
  s = replace_all(s, md_image);
  s = replace_all(s, hex_entity);
  s = replace_all(s, dec_entity);
  s = replace_all(s, blank_lines);
  return std::string(unicode::trim_white_space(s));
}

// A target ends at "]", "|" or "#", so "[[Page|label]]" and "[[Page#part]]" both give "Page".
// Duplicates are found by lower-cased name, but the first spelling is the one returned: "[[Page]]
// [[page]]" gives only "Page".
std::vector<std::string> extract_outlinks(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (size_t at = text.find("[["); at != text.npos; at = text.find("[[", at + 1)) {
    const size_t start = at + 2;
    const size_t end = std::min(text.find_first_of("]|#", start), text.size());
    if (end == start) continue;
    std::string_view target = unicode::trim_white_space(text.substr(start, end - start));
    at = end - 1;  // matches do not overlap
    if (target.empty() || !seen.insert(lower_case(target)).second) continue;
    out.emplace_back(target);
  }
  return out;
}

std::string summarize_for_catalog(std::string_view text, size_t max_chars) {
  std::vector<std::string_view> headings;
  std::optional<std::string_view> lead;
  for (std::string_view raw : lines_of(text)) {
    const std::string_view line = unicode::trim_white_space(raw);
    if (line.empty()) continue;
    if (line.starts_with('#')) {
      // For a line of nothing but "#", find_first_not_of returns npos, with which substr would
      // throw; min turns it into the line's length and the heading is empty.
      const size_t text_at = std::min(line.find_first_not_of('#'), line.size());
      if (headings.size() < 3) headings.push_back(unicode::trim_white_space(line.substr(text_at)));
    } else if (!lead) {
      lead = line;
    }
    // With the lead and three headings found, later lines cannot change the summary.
    if (lead && headings.size() == 3) break;
  }
  std::string out(lead.value_or(""));
  if (!headings.empty()) {
    if (!out.empty()) out += " | ";
    out += "章节: ";
    for (size_t i = 0; i < headings.size(); ++i) {
      if (i > 0) out += "、";
      out += headings[i];
    }
  }
  // The cut applies to the joined line, so the headings at its end are lost before the lead. No
  // marker shows that something was cut.
  return std::string(unicode::cut(out, max_chars, out.size()));
}

std::string split_keyword_candidates(std::string_view text) {
  return spaces_for(text, [](uint32_t c) { return kFunctionChars.find(static_cast<char32_t>(c)) != kFunctionChars.npos; });
}

// Phrases have to go before single characters: "有" is a function character, so the other order
// would break "没有" and leave "没" as a keyword. "怎么搜索 SQLite 的 WAL 文件？" becomes "SQLite WAL 文件".
std::string extract_search_keywords(std::string_view question) {
  std::string s(question);
  for (std::string_view phrase : kStopPhrases) replace_every(s, phrase, " ");
  s = split_keyword_candidates(s);
  s = spaces_for(s, is_separator);
  std::string out;
  // The loop may reach from == s.size(), which yields one empty piece that keep_keyword drops;
  // after it, `from` is past the end.
  for (size_t from = 0; from <= s.size();) {
    size_t space = s.find(' ', from);
    if (space == s.npos) space = s.size();
    const std::string_view piece = std::string_view(s).substr(from, space - from);
    if (keep_keyword(piece)) {
      if (!out.empty()) out += ' ';
      out.append(piece);
    }
    from = space + 1;
  }
  // If no piece survives, as with "what is this?", the question itself is returned, so a non-empty
  // question never gives an empty search.
  return out.empty() ? std::string(question) : out;
}

// scores[i] belongs to sections[i]. The score is the total number of hits over all terms, counted
// inside longer words too, so "art" also scores in "start".
std::vector<size_t> score_sections(const std::vector<std::string>& sections, const std::vector<std::string>& terms) {
  std::vector<size_t> scores;
  scores.reserve(sections.size());
  for (const auto& section : sections) {
    const std::string lower = lower_case(section);
    size_t score = 0;
    for (const auto& term : terms) score += count_occurrences(lower, lower_case(term));
    scores.push_back(score);
  }
  return scores;
}

std::string select_relevant_sections(std::string_view text, const std::vector<std::string>& terms, size_t max_chars) {
  // Without terms, with fewer than two sections, or when no term occurs, there is nothing to
  // choose by, and the beginning of the text is returned instead.
  if (terms.empty()) return truncate_chars(text, max_chars);
  const std::vector<std::string> sections = split_sections(text);
  if (sections.size() < 2) return truncate_chars(text, max_chars);
  const std::vector<size_t> scores = score_sections(sections, terms);
  if (std::all_of(scores.begin(), scores.end(), [](size_t s) { return s == 0; })) {
    return truncate_chars(text, max_chars);
  }
  std::optional<size_t> overflow;
  const std::vector<bool> chosen = choose_sections(sections, scores, max_chars, overflow);
  if (overflow) return truncate_chars(sections[*overflow], max_chars);
  std::string out;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!chosen[i]) continue;
    // The chosen sections come out in document order, not by score. One marker stands for each gap
    // between them: if only sections 1 and 4 are chosen, the output is section 1, the marker,
    // section 4. Text skipped before the first or after the last gets none.
    if (i > 0 && !chosen[i - 1] && !out.empty()) out += kSkippedSectionsMarker;
    out += sections[i];
  }
  out.resize(unicode::trim_trailing_white_space(out).size());
  return out;
}

}  // namespace fw::llm
