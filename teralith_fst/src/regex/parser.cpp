/*
 * Parses a regular expression into a syntax tree by recursive descent over the pattern's bytes.
 * Alternation calls concatenation, which reads atoms, groups and classes and wraps the latest item
 * when a repetition operator follows; all of them advance one shared position. Flags travel by
 * reference, so an inline directive affects what follows in its group, while each group works on
 * its own copy. Character classes are computed as ICU sets and turned into ranges at the end. Some
 * constructs, such as anchors and byte classes, parse without error and are refused later by the
 * compiler.
 */
#include "regex/parser.hpp"

#include <unicode/uniset.h>

#include <algorithm>
#include <set>
#include <variant>

#include "regex/unicode_classes.hpp"
#include "utf8.hpp"
#include "teralith_common/try.hpp"

namespace teralith::fst::regex {
namespace {

// The state of the inline flags at the current point. A group gets a copy, so changes made inside
// it end with it.
struct Flags {
  bool case_insensitive = false;
  bool multi_line = false;
  bool dot_matches_new_line = false;
  bool swap_greed = false;
  bool ignore_whitespace = false;
  bool unicode = true;
};

// start and end are byte offsets, end exclusive. end may lie beyond the pattern, as in errors that
// report pos_ + 1; format_error clamps it.
struct ParseError {
  std::string message;
  size_t start;
  size_t end;
};

template <class T>
using PResult = std::expected<T, ParseError>;

constexpr uint32_t kMaxScalar = 0x10FFFF;

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string format_error(std::string_view pattern, const ParseError& e) {
  const size_t start = std::min(e.start, pattern.size());
  const size_t end = std::clamp(e.end, start, pattern.size());
  std::string out = "regex parse error:\n    ";
  out.append(pattern);
  out += "\n    ";
  // Padding and carets count characters, not bytes, so that the carets line up under multi-byte
  // text. For "ab)" the error covers bytes 2 to 3, giving two spaces and one caret.
  out.append(utf8::count_chars(pattern.substr(0, start)), ' ');
  // An empty span, such as an error at the end of the pattern, still gets one caret.
  out.append(std::max<size_t>(1, utf8::count_chars(pattern.substr(start, end - start))), '^');
  out += "\nerror: ";
  out += e.message;
  return out;
}

Hir make(Hir::Kind kind) {
  Hir h;
  h.kind = kind;
  return h;
}

Hir literal(uint32_t c) {
  Hir h = make(Hir::Kind::Literal);
  utf8::append(h.bytes, c);
  return h;
}

Hir class_of(const icu::UnicodeSet& set, const Flags& flags) {
  // Without Unicode the contents of the set are dropped: the compiler refuses a ByteClass whatever
  // it contains.
  if (!flags.unicode) return make(Hir::Kind::ByteClass);
  Hir h = make(Hir::Kind::Class);
  // ICU hands out ranges sorted, disjoint and with inclusive ends, which is the form that
  // Hir::ranges requires.
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    h.ranges.push_back({static_cast<uint32_t>(set.getRangeStart(i)), static_cast<uint32_t>(set.getRangeEnd(i))});
  }
  return h;
}

Hir char_hir(uint32_t c, const Flags& flags) {
  if (flags.case_insensitive) {
    icu::UnicodeSet set(static_cast<UChar32>(c), static_cast<UChar32>(c));
    add_case_variants(set);
    // A character without case variants, such as a digit, stays a literal and can still be merged
    // with its neighbours.
    if (set.size() > 1) return class_of(set, flags);
  }
  return literal(c);
}

icu::UnicodeSet any_char(const Flags& flags) {
  icu::UnicodeSet set(0, static_cast<UChar32>(kMaxScalar));
  if (!flags.dot_matches_new_line) set.remove('\n');
  return set;
}

// An escape: a character, a set of characters, an anchor, or (without Unicode) a byte.
struct Escape {
  // The kind tells which field counts: c for Char and Byte, set for Set, neither for Look.
  enum class Kind { Char, Set, Look, Byte } kind;
  uint32_t c = 0;
  icu::UnicodeSet set;
};

class Parser {
 public:
  explicit Parser(std::string_view pattern) : p_(pattern) {}

  PResult<Hir> parse() {
    // The whole pattern is checked first, so the later code can step by character length and
    // decode without handling broken UTF-8.
    for (size_t i = 0; i < p_.size();) {
      const size_t len = utf8_len_at(p_, i);
      if (len == 0) return fail("pattern is not valid UTF-8", i, i + 1);
      i += len;
    }
    Flags flags;
    auto hir = parse_alternation(flags, 0);
    if (!hir) return hir;
    // Only a ')' can be left over here: parse_concat stops at the end, at '|' or at ')', and
    // parse_alternation consumes each '|'.
    if (!at_end()) return fail("unopened group", pos_, pos_ + 1);
    return hir;
  }

 private:
  std::unexpected<ParseError> fail(std::string message, size_t start, size_t end) const {
    return std::unexpected(ParseError{std::move(message), start, end});
  }

  bool at_end() const { return pos_ >= p_.size(); }
  char peek() const { return p_[pos_]; }
  bool lookahead(std::string_view s) const { return p_.substr(pos_).starts_with(s); }
  // Must not be called at the end of the pattern; it moves past one whole character, which may be
  // several bytes.
  uint32_t next_char() {
    const utf8::Decoded d = utf8::decode(p_, pos_);
    pos_ += d.length;
    return d.code_point;
  }

  void skip_ignored(const Flags& flags) {
    if (!flags.ignore_whitespace) return;
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Limits the height of the finished tree, where the depth argument limits recursion on the way
  // down. Both are needed: stacked operators as in a*** deepen the tree without any recursion in
  // the parser.
  PResult<void> check_nest(uint32_t nest, size_t start) const {
    if (nest > static_cast<uint32_t>(kNestLimit)) {
      return fail("exceed the maximum number of nested parentheses/brackets (" + std::to_string(kNestLimit) + ")",
                  start, pos_);
    }
    return {};
  }

  PResult<Hir> parse_alternation(Flags& flags, int depth) {
    std::vector<Hir> branches;
    auto first = parse_concat(flags, depth);
    if (!first) return first;
    branches.push_back(std::move(*first));
    while (!at_end() && peek() == '|') {
      ++pos_;
      // The same flags object serves all branches, so in a(?i)b|c the c ignores case too. An empty
      // branch, as in "a|", parses to an Empty node.
      auto next = parse_concat(flags, depth);
      if (!next) return next;
      branches.push_back(std::move(*next));
    }
    if (branches.size() == 1) return std::move(branches[0]);
    Hir alt = make(Hir::Kind::Alternation);
    // Taken before the branches are moved away. The alternation adds no level itself; only groups
    // and repetitions do.
    for (const auto& b : branches) alt.nest = std::max(alt.nest, b.nest);
    alt.subs = std::move(branches);
    return alt;
  }

  PResult<Hir> parse_concat(Flags& flags, int depth) {
    std::vector<Hir> items;
    bool can_repeat = false;  // a repetition needs an expression right before it
    while (true) {
      skip_ignored(flags);
      if (at_end() || peek() == '|' || peek() == ')') break;
      const size_t start = pos_;
      const char c = peek();
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        // Refuses an operator at the start of a branch and right after a directive, as in a(?i)*.
        // It also guarantees that items.back() exists.
        if (!can_repeat) return fail("repetition operator missing expression", start, start + 1);
        FW_TRY(parse_repetition(items.back(), flags));
        continue;
      }
      if (c == '(') {
        auto group = FW_TRY(parse_group(flags, depth));
        // A directive yields no node, so there is nothing for a following operator to repeat.
        can_repeat = group.has_value();
        if (group) items.push_back(std::move(*group));
        continue;
      }
      auto atom = parse_atom(flags, depth);
      if (!atom) return atom;
      items.push_back(std::move(*atom));
      can_repeat = true;
    }
    return concat_of(std::move(items));
  }

  static Hir concat_of(std::vector<Hir> items) {
    // Adjacent literals become one literal, as one node of the program.
    std::vector<Hir> merged;
    // Merging waits until the whole sequence is read, so that an operator binds to one character:
    // abc* becomes the literal "ab" and a repetition of "c".
    for (auto& item : items) {
      if (item.kind == Hir::Kind::Literal && !merged.empty() && merged.back().kind == Hir::Kind::Literal) {
        merged.back().bytes += item.bytes;
      } else {
        merged.push_back(std::move(item));
      }
    }
    if (merged.empty()) return make(Hir::Kind::Empty);
    if (merged.size() == 1) return std::move(merged[0]);
    Hir concat = make(Hir::Kind::Concat);
    for (const auto& m : merged) concat.nest = std::max(concat.nest, m.nest);
    concat.subs = std::move(merged);
    return concat;
  }

  PResult<void> parse_repetition(Hir& target, const Flags& flags) {
    const size_t start = pos_;
    uint32_t min = 0;
    std::optional<uint32_t> max;
    const char op = p_[pos_++];
    if (op == '*') {
      min = 0;
    } else if (op == '+') {
      min = 1;
    } else if (op == '?') {
      min = 0, max = 1;
    } else {
      auto counted = FW_TRY(parse_counted(start, flags));
      min = counted.first;
      max = counted.second;
    }
    bool greedy = true;
    // The '?' must follow directly. After skipped whitespace it is read as an operator of its own,
    // applied to the repetition just built.
    if (!at_end() && peek() == '?') {
      greedy = false;
      ++pos_;
    }
    // Under the U flag a* is lazy and a*? is greedy. A lazy result is accepted here and refused by
    // the compiler.
    if (flags.swap_greed) greedy = !greedy;
    Hir rep = make(Hir::Kind::Repetition);
    rep.min = min;
    rep.max = max;
    rep.greedy = greedy;
    rep.nest = target.nest + 1;
    FW_TRY(check_nest(rep.nest, start));
    // The old item moves into the new node before that node takes its place in the caller's list.
    rep.subs.push_back(std::move(target));
    target = std::move(rep);
    return {};
  }

  // Gives nothing both when there are no digits and when the number exceeds 32 bits; in the latter
  // case the position stays at the digit that went too far.
  std::optional<uint32_t> parse_decimal(const Flags& flags) {
    skip_ignored(flags);
    uint64_t v = 0;
    size_t digits = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      v = v * 10 + static_cast<uint64_t>(peek() - '0');
      if (v > 0xFFFFFFFFull) return std::nullopt;
      ++pos_;
      ++digits;
    }
    skip_ignored(flags);
    if (digits == 0) return std::nullopt;
    return static_cast<uint32_t>(v);
  }

  PResult<std::pair<uint32_t, std::optional<uint32_t>>> parse_counted(size_t open, const Flags& flags) {
    const auto min = parse_decimal(flags);
    // Tested before the number itself, so that "a{" is reported as unclosed and not as a bad
    // decimal.
    if (at_end()) return fail("unclosed counted repetition", open, pos_);
    if (!min) return fail("repetition quantifier expects a valid decimal", open, pos_ + 1);
    // The maximum starts out equal to the minimum: {3} gives 3 and 3, {3,} clears it to mean no
    // upper bound, and {3,5} replaces it.
    std::optional<uint32_t> max = *min;
    if (peek() == ',') {
      ++pos_;
      skip_ignored(flags);
      if (at_end()) return fail("unclosed counted repetition", open, pos_);
      if (peek() == '}') {
        max.reset();
      } else {
        max = parse_decimal(flags);
        if (!max) return fail("repetition quantifier expects a valid decimal", open, pos_ + 1);
      }
    }
    if (at_end() || peek() != '}') return fail("unclosed counted repetition", open, pos_);
    ++pos_;
    if (max && *max < *min) {
      return fail("invalid repetition count range, the start must be <= the end", open, pos_);
    }
    return std::pair{*min, max};
  }

  // A group, or nothing for a flag directive such as (?i), which changes `flags` for the
  // rest of the enclosing group.
  PResult<std::optional<Hir>> parse_group(Flags& flags, int depth) {
    const size_t open = pos_++;
    // Checked before descending, so the limit bounds the parser's own call stack.
    if (depth + 1 > kNestLimit) {
      return fail("exceed the maximum number of nested parentheses/brackets (" + std::to_string(kNestLimit) + ")",
                  open, open + 1);
    }
    Flags inner = flags;
    // Must come before the test for a group name, because "?<=" and "?<!" also begin with "?<".
    if (lookahead("?=") || lookahead("?!") || lookahead("?<=") || lookahead("?<!")) {
      return fail("look-around, including look-ahead and look-behind, is not supported", open, pos_ + 2);
    }
    if (lookahead("?P<") || lookahead("?<")) {
      pos_ += lookahead("?P<") ? 3 : 2;
      FW_TRY(parse_group_name(open));
    } else if (lookahead("?")) {
      ++pos_;
      auto directive = FW_TRY(parse_flags(inner, open));
      if (directive) {
        // For (?i) the changed copy is written back and lasts to the end of the enclosing group.
        // For (?i:a) it is used for the body only and flags stays as it was.
        flags = inner;
        return std::optional<Hir>{};
      }
    }
    auto body = FW_TRY(parse_alternation(inner, depth + 1));
    // The body can only end at ')' or at the end of the pattern, so failing here means that the
    // ')' never came.
    if (at_end() || peek() != ')') return fail("unclosed group", open, open + 1);
    ++pos_;
    Hir group = make(Hir::Kind::Group);
    // Read before the body is moved into the group.
    group.nest = body.nest + 1;
    FW_TRY(check_nest(group.nest, open));
    group.subs.push_back(std::move(body));
    return std::optional<Hir>(std::move(group));
  }

  PResult<void> parse_group_name(size_t open) {
    const size_t name_start = pos_;
    while (!at_end() && peek() != '>') {
      const char c = peek();
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      const bool digit = c >= '0' && c <= '9';
      const bool extra = c == '.' || c == '[' || c == ']';
      // A name starts with a letter or underscore; digits, '.', '[' and ']' are accepted only
      // after the first character.
      if (!letter && !((digit || extra) && pos_ > name_start)) {
        return fail("invalid capture group character", pos_, pos_ + 1);
      }
      ++pos_;
    }
    if (at_end()) return fail("unclosed capture group name", name_start, pos_);
    if (pos_ == name_start) return fail("empty capture group name", name_start, pos_ + 1);
    const std::string name(p_.substr(name_start, pos_ - name_start));
    // Names are collected for the whole pattern, so two groups may not share one even at different
    // levels. The name is only checked, since the tree has no place for it.
    if (!names_.insert(name).second) return fail("duplicate capture group name", name_start, pos_);
    (void)open;
    ++pos_;  // '>'
    return {};
  }

  // After "(?": reads flags up to ')' (a directive: true) or ':' (a group follows: false).
  PResult<bool> parse_flags(Flags& flags, size_t open) {
    bool negate = false;
    bool any = false;
    bool after_negation = false;
    std::set<char> seen;
    while (true) {
      if (at_end()) return fail("unclosed group", open, open + 1);
      const char c = peek();
      if (c == ')' || c == ':') {
        // A '-' has to be followed by at least one flag, so (?i-) is an error.
        if (after_negation) return fail("expected flag but got '" + std::string(1, c) + "'", pos_, pos_ + 1);
        // "(?:" without flags is a plain group, but "(?)" would be a directive that changes
        // nothing and is refused.
        if (c == ')' && !any) return fail("expected flag but got ')'", pos_, pos_ + 1);
        ++pos_;
        return c == ')';
      }
      if (c == '-') {
        if (negate) return fail("flag negation operator repeated", pos_, pos_ + 1);
        negate = true;
        after_negation = true;
        ++pos_;
        continue;
      }
      bool value = !negate;
      switch (c) {
        case 'i': flags.case_insensitive = value; break;
        case 'm': flags.multi_line = value; break;
        case 's': flags.dot_matches_new_line = value; break;
        case 'U': flags.swap_greed = value; break;
        case 'x': flags.ignore_whitespace = value; break;
        case 'u': flags.unicode = value; break;
        default: {
          const size_t start = pos_;
          const size_t len = utf8_len_at(p_, pos_);
          return fail("unrecognized flag", start, start + std::max<size_t>(len, 1));
        }
      }
      // Also catches a flag given on both sides of the '-', as in (?i-i).
      if (!seen.insert(c).second) return fail("duplicate flag", pos_, pos_ + 1);
      any = true;
      after_negation = false;
      ++pos_;
    }
  }

  PResult<Hir> parse_atom(const Flags& flags, int depth) {
    const char c = peek();
    switch (c) {
      case '.':
        ++pos_;
        return class_of(any_char(flags), flags);
      case '^':
      case '$':
        ++pos_;
        return make(Hir::Kind::Look);
      case '[': {
        auto set = FW_TRY(parse_class(flags, depth));
        return class_of(set, flags);
      }
      case '\\': {
        auto e = FW_TRY(parse_escape(flags, false));
        switch (e.kind) {
          case Escape::Kind::Char: return char_hir(e.c, flags);
          case Escape::Kind::Set: return class_of(e.set, flags);
          case Escape::Kind::Look: return make(Hir::Kind::Look);
          case Escape::Kind::Byte: return make(Hir::Kind::ByteClass);
        }
        return make(Hir::Kind::Empty);
      }
      default:
        // ']' and '}' end up here as well, as ordinary characters outside a class.
        return char_hir(next_char(), flags);
    }
  }

  PResult<uint32_t> parse_hex(size_t start, char kind) {
    // Without braces the digit count is fixed by the letter: 2, 4 or 8. With braces it may be from
    // 1 to 8, so \x41 and \x{41} both give 65.
    const size_t fixed = kind == 'x' ? 2 : (kind == 'u' ? 4 : 8);
    const bool braced = !at_end() && peek() == '{';
    if (braced) ++pos_;
    uint64_t v = 0;
    size_t digits = 0;
    while (!at_end() && (braced ? peek() != '}' : digits < fixed)) {
      const char c = peek();
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return fail("invalid hexadecimal digit", pos_, pos_ + 1);
      }
      v = v * 16 + static_cast<uint64_t>(d);
      ++digits;
      ++pos_;
      // Counts leading zeros too. Stopping at eight digits keeps the value within 32 bits, which
      // the casts below need.
      if (digits > 8) return fail("hexadecimal literal is not a Unicode scalar value", start, pos_);
    }
    if (braced) {
      if (at_end()) return fail("unclosed hexadecimal literal", start, pos_);
      ++pos_;
      if (digits == 0) return fail("hexadecimal literal empty", start, pos_);
    } else if (digits < fixed) {
      return fail("incomplete escape sequence, reached end of pattern prematurely", start, pos_);
    }
    // Surrogates are refused because they are not Unicode scalar values and have no valid UTF-8
    // form.
    if (v > kMaxScalar || is_surrogate(static_cast<uint32_t>(v))) {
      return fail("hexadecimal literal is not a Unicode scalar value", start, pos_);
    }
    return static_cast<uint32_t>(v);
  }

  PResult<Escape> parse_escape(const Flags& flags, bool in_class) {
    const size_t start = pos_++;
    if (at_end()) return fail("incomplete escape sequence, reached end of pattern prematurely", start, pos_);
    const char c = peek();
    // Covers every digit, so \0 is refused as well and is not read as a NUL character.
    if (c >= '0' && c <= '9') return fail("backreferences are not supported", start, pos_ + 1);
    auto set_escape = [](const icu::UnicodeSet& s, bool negated) {
      Escape e{Escape::Kind::Set, 0, s};
      if (negated) e.set.complement();
      return e;
    };
    switch (c) {
      case 'b': case 'B': case 'A': case 'z': case '<': case '>':
        ++pos_;
        // Inside a class an anchor makes no sense. Refusing it here means that parse_class_atom
        // never has to deal with a Look.
        if (in_class) return fail("unrecognized escape sequence", start, pos_);
        return Escape{Escape::Kind::Look, 0, {}};
      case 'd': ++pos_; return set_escape(perl_digit(), false);
      case 'D': ++pos_; return set_escape(perl_digit(), true);
      case 's': ++pos_; return set_escape(perl_space(), false);
      case 'S': ++pos_; return set_escape(perl_space(), true);
      case 'w': ++pos_; return set_escape(perl_word(), false);
      case 'W': ++pos_; return set_escape(perl_word(), true);
      case 'p': case 'P': {
        ++pos_;
        auto set = FW_TRY(parse_property(start, c == 'P'));
        return Escape{Escape::Kind::Set, 0, std::move(set)};
      }
      case 'x': case 'u': case 'U': {
        ++pos_;
        auto v = FW_TRY(parse_hex(start, c));
        if (!flags.unicode && c == 'x' && v >= 0x80) return Escape{Escape::Kind::Byte, v, {}};
        return Escape{Escape::Kind::Char, v, {}};
      }
      case 'a': ++pos_; return Escape{Escape::Kind::Char, 0x07, {}};
      case 'f': ++pos_; return Escape{Escape::Kind::Char, 0x0C, {}};
      case 't': ++pos_; return Escape{Escape::Kind::Char, '\t', {}};
      case 'n': ++pos_; return Escape{Escape::Kind::Char, '\n', {}};
      case 'r': ++pos_; return Escape{Escape::Kind::Char, '\r', {}};
      case 'v': ++pos_; return Escape{Escape::Kind::Char, 0x0B, {}};
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    // ASCII punctuation and the space stand for themselves when escaped; an escaped space is how
    // to write one while whitespace is ignored. '<' and '>' do not get here, as they were taken as
    // anchors above.
    const bool punct = u < 0x80 && ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                                    (c >= '{' && c <= '~') || c == ' ');
    if (punct) {
      ++pos_;
      return Escape{Escape::Kind::Char, u, {}};
    }
    const size_t len = utf8_len_at(p_, pos_);
    return fail("unrecognized escape sequence", start, pos_ + len);
  }

  PResult<icu::UnicodeSet> parse_property(size_t start, bool negated) {
    std::string name;
    if (at_end()) return fail("incomplete escape sequence, reached end of pattern prematurely", start, pos_);
    if (peek() == '{') {
      const size_t open = pos_++;
      while (!at_end() && peek() != '}') name += p_[pos_++];
      if (at_end()) return fail("unclosed Unicode class literal", open, pos_);
      ++pos_;
      if (!name.empty() && name[0] == '^') {
        // The caret flips the sense that \p or \P set, so \P{^L} means the same as \p{L}.
        negated = !negated;
        name.erase(0, 1);
      }
    } else {
      // The short form takes exactly one whole character as the name, as in \pL.
      const size_t len = utf8_len_at(p_, pos_);
      name = std::string(p_.substr(pos_, len));
      pos_ += len;
    }
    auto set = unicode_property(name);
    if (!set) return fail("Unicode property not found", start, pos_);
    if (negated) set->complement();
    return std::move(*set);
  }

  // At '['. The result is the class's character set, folded and negated as it says.
  PResult<icu::UnicodeSet> parse_class(const Flags& flags, int depth) {
    const size_t open = pos_++;
    if (depth + 1 > kNestLimit) {
      return fail("exceed the maximum number of nested parentheses/brackets (" + std::to_string(kNestLimit) + ")",
                  open, open + 1);
    }
    bool negated = false;
    if (!at_end() && peek() == '^') {
      negated = true;
      ++pos_;
    }
    // Passing true lets a ']' in first place be a member, so []a] and [^]a] both contain ']' and
    // 'a'.
    auto set = parse_class_union(flags, depth + 1, true);
    if (!set) return set;
    while (true) {
      skip_ignored(flags);
      if (at_end()) return fail("unclosed character class", open, open + 1);
      // Operators apply strictly from left to right without precedence: [a-z&&[aeiou]--e] first
      // keeps the vowels, then drops e.
      if (lookahead("&&") || lookahead("--") || lookahead("~~")) {
        const char op = peek();
        pos_ += 2;
        // A ']' right after an operator ends the class, so the right side may be empty; [a&&] is
        // then a class that matches nothing.
        auto rhs = parse_class_union(flags, depth + 1, false);
        if (!rhs) return rhs;
        if (op == '&') {
          set->retainAll(*rhs);
        } else if (op == '-') {
          set->removeAll(*rhs);
        } else {
          // The common part has to be taken before the union overwrites the left side: {a, b} ~~
          // {b, c} gives {a, c}.
          icu::UnicodeSet both(*set);
          both.retainAll(*rhs);
          set->addAll(*rhs);
          set->removeAll(both);
        }
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
    }
    // Folding must come before negation. For (?i)[^a] this excludes both a and A; the other way
    // round, the A in the negated set would bring a back.
    if (flags.case_insensitive) add_case_variants(*set);
    if (negated) set->complement();
    return set;
  }

  // The items of a class up to its end or a set operator.
  PResult<icu::UnicodeSet> parse_class_union(const Flags& flags, int depth, bool at_class_start) {
    icu::UnicodeSet set;
    bool first = at_class_start;
    while (true) {
      skip_ignored(flags);
      // Reaching the end is no error here; parse_class sees it too and reports the class as
      // unclosed, pointing at its '['.
      if (at_end()) return set;
      if (peek() == ']' && !first) return set;
      if (lookahead("&&") || lookahead("--") || lookahead("~~")) return set;
      first = false;
      if (lookahead("[:")) {
        // If this is not a known ASCII class, the position has not moved and the '[' is read as
        // the start of a nested class below.
        if (auto posix = try_ascii_class()) {
          set.addAll(*posix);
          continue;
        }
      }
      if (peek() == '[') {
        auto nested = parse_class(flags, depth);
        if (!nested) return nested;
        set.addAll(*nested);
        continue;
      }
      const size_t item_start = pos_;
      auto item = FW_TRY(parse_class_atom(flags));
      if (item.kind == Escape::Kind::Set) {
        set.addAll(item.set);
        continue;
      }
      const uint32_t lo = item.c;
      // A '-' makes a range only if something other than ']' or a second '-' follows. In [a-] it
      // is therefore read as a member of its own in the next round.
      if (!at_end() && peek() == '-' && !lookahead("--") && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
        ++pos_;
        auto hi = FW_TRY(parse_class_atom(flags));
        // Only the right end needs this test, since a set on the left was added and left behind
        // before the '-' was looked at.
        if (hi.kind == Escape::Kind::Set) {
          return fail("invalid range boundary, must be a literal", item_start, pos_);
        }
        if (hi.c < lo) {
          return fail("invalid character class range, the start must be <= the end", item_start, pos_);
        }
        set.add(static_cast<UChar32>(lo), static_cast<UChar32>(hi.c));
      } else {
        set.add(static_cast<UChar32>(lo));
      }
    }
  }

  PResult<Escape> parse_class_atom(const Flags& flags) {
    if (peek() == '\\') {
      auto e = parse_escape(flags, true);
      if (!e) return e;
      // Without Unicode the whole class is a byte class anyway.
      if (e->kind == Escape::Kind::Byte) e->kind = Escape::Kind::Char;
      return e;
    }
    return Escape{Escape::Kind::Char, next_char(), {}};
  }

  // "[:alpha:]" or "[:^alpha:]" at the current position; nothing (and no move) otherwise.
  std::optional<icu::UnicodeSet> try_ascii_class() {
    const size_t close = p_.find(":]", pos_ + 2);
    if (close == std::string_view::npos) return std::nullopt;
    // For "[:alpha:]" at position 0, close is 7 and the name is the 5 characters from offset 2;
    // the position then moves to 9, behind the ']'.
    std::string_view name = p_.substr(pos_ + 2, close - pos_ - 2);
    bool negated = false;
    if (name.starts_with('^')) {
      negated = true;
      name.remove_prefix(1);
    }
    auto set = ascii_class(name);
    if (!set) return std::nullopt;
    if (negated) set->complement();
    pos_ = close + 2;
    return set;
  }

  // A view of the caller's pattern, which must stay alive while the parser runs.
  std::string_view p_;
  size_t pos_ = 0;
  std::set<std::string> names_;
};

}  // namespace

std::expected<Hir, std::string> parse_regex(std::string_view pattern) {
  // A parser serves one pattern only, because its position and the collected group names are never
  // reset.
  Parser parser(pattern);
  auto hir = parser.parse();
  // Errors stay as byte offsets until this point, the one place that joins them with the pattern
  // to make the message.
  if (!hir) return std::unexpected(format_error(pattern, hir.error()));
  return std::move(*hir);
}

}  // namespace teralith::fst::regex
