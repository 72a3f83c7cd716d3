// The query language, read by hand-written descent. Each production is a member that
// either succeeds, leaving the position after what it read, or fails, leaving the
// position where it started; alternatives are tried in order and a production never
// goes back into a part that has already matched.
//
// An operand sequence and a single operand both begin with the same `prefixed_leaf`, so
// an expression reads that first operand once and then decides which form it is: read
// literally, a group that ends its expression would be read twice at every level of
// nesting, doubling the work per level.

#include "teralith_query_grammar/query_grammar.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "char_classes.hpp"
#include "strict_json/read_double.hpp"
#include "utf8/utf8.hpp"

namespace teralith::query_grammar {

namespace {

// Stands for the end of the text. It lies above 0x10FFFF, the last Unicode code point, so no real
// character equals it.
constexpr char32_t kEnd = 0xFFFFFFFE;

// A tree with the role written before it; occur is absent when there was neither "+" nor "-".
struct Signed {
  std::optional<Occur> occur;
  UserInputAst ast;
};

struct Term {
  std::string text;
  Delimiter delimiter;
};

// Upper case only: "and" is an ordinary word. The test guards words, not field names, so "AND:x"
// still reads as a field called AND.
bool is_keyword(std::string_view word) {
  return word == "AND" || word == "OR" || word == "NOT" || word == "IN";
}

// Digits only, so the conversion cannot fail on the form; a value past the largest
// double is infinity, one below the smallest subnormal is 0.
double to_double(std::string_view digits) {
  double value = 0;
  const auto [ptr, ec] = strict_json::read_double(digits.data(), digits.data() + digits.size(), value);
  (void)ptr;
  if (ec != std::errc::result_out_of_range) return value;
  // Out of range is reported for both directions. The digits carry no exponent, so a non-zero
  // whole part means the value was too large, and a zero one, as in "0." with hundreds of zeros
  // before a 1, that it was too small.
  const std::string_view whole = digits.substr(0, digits.find('.'));
  const bool large = whole.find_first_not_of('0') != std::string_view::npos;
  return large ? std::numeric_limits<double>::infinity() : 0.0;
}

// Reads one text through a cursor, pos_, that the productions share. Call query() once and then
// too_deep() to learn whether depth was the reason for a refusal. The text is only viewed, so it
// must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<UserInputAst> query();
  bool too_deep() const { return too_deep_; }

 private:
  // Nesting of groups, "NOT" and field groups; past the limit every read fails.
  class Nesting {
   public:
    // The 101st open level sets too_deep_, which is never cleared. The destructor lowers the depth
    // on each return path, but the flag stays, so outer levels give up as well instead of trying
    // their other alternatives.
    explicit Nesting(Reader& r) : r_(r) {
      if (++r_.depth_ > kMaxNesting) r_.too_deep_ = true;
    }
    ~Nesting() { --r_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return !r_.too_deep_; }

   private:
    Reader& r_;
  };

  // Gives kEnd past the text, so callers may look ahead with at(pos_ + 1) without checking the
  // size. ASCII skips the decoder.
  char32_t at(size_t i) const {
    if (i >= text_.size()) return kEnd;
    const auto byte = static_cast<unsigned char>(text_[i]);
    return byte < 0x80 ? byte : utf8::decode(text_, i).code_point;
  }
  size_t len(size_t i) const {
    if (i >= text_.size()) return 0;
    return static_cast<unsigned char>(text_[i]) < 0x80 ? 1 : utf8::decode(text_, i).length;
  }
  char32_t peek() const { return at(pos_); }
  bool is_end() const { return pos_ >= text_.size(); }
  // Moves only on a full match and does not check what follows. A caller that needs a word
  // boundary has to ask for the space itself.
  bool eat(std::string_view s) {
    if (!text_.substr(pos_).starts_with(s)) return false;
    pos_ += s.size();
    return true;
  }
  void skip_spaces() {
    while (is_separator_space(peek())) ++pos_;
  }
  bool spaces1() {
    const size_t start = pos_;
    skip_spaces();
    return pos_ > start;
  }
  // The next character is a separator space, ")" or the end.
  bool at_token_end(size_t i) const {
    const char32_t c = at(i);
    return c == kEnd || c == U')' || is_separator_space(c);
  }
  // Returns the cursor to start, which keeps the rule that a failed production leaves the position
  // untouched.
  template <class T>
  std::optional<T> fail(size_t start) {
    pos_ = start;
    return std::nullopt;
  }

  std::optional<UserInputAst> expression();
  std::optional<Operand> joined_operand();
  std::optional<Signed> prefixed_leaf();
  std::optional<UserInputAst> boosted_leaf();
  std::optional<UserInputAst> leaf();
  std::optional<UserInputAst> group();
  std::optional<UserInputAst> not_leaf();
  std::optional<UserInputAst> literal();
  std::optional<std::string> field_prefix();
  std::optional<std::string> field_name();
  std::optional<UserInputAst> field_group();
  std::optional<UserInputLeaf> value();
  std::optional<UserInputLeaf> range();
  std::optional<UserInputLeaf> comparison();
  std::optional<UserInputLeaf> brackets();
  std::optional<std::string> range_value();
  std::optional<std::string> range_word();
  std::optional<UserInputLeaf> set();
  std::optional<UserInputLeaf> exists();
  std::optional<UserInputLeaf> regex();
  std::optional<UserInputLeaf> term();
  std::optional<Term> simple_term();
  std::optional<std::string> quoted(char quote);
  std::optional<std::string> word();
  std::optional<std::string> negative_number();
  std::string_view digits();
  std::optional<double> boost_number();
  std::optional<uint32_t> slop_number();

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  bool too_deep_ = false;
};

// A blank text is a valid query and gives an empty clause. Otherwise the expression must reach the
// end: "a)" stops before ")" and is refused.
std::optional<UserInputAst> Reader::query() {
  skip_spaces();
  if (is_end()) return UserInputAst{Clause{}};
  auto tree = expression();
  if (!tree || !is_end()) return std::nullopt;
  return simplify_tree(std::move(*tree));
}

std::optional<UserInputAst> Reader::expression() {
  const size_t start = pos_;
  skip_spaces();
  auto first = prefixed_leaf();
  if (!first) return fail<UserInputAst>(start);
  std::optional<UserInputAst> tree;
  const size_t after_first = pos_;
  // Without a space no further operand is tried, and whatever follows the first is left to the
  // caller.
  if (spaces1()) {
    // Either a sequence of operands or, when no second one follows, the first alone.
    std::vector<Operand> operands;
    operands.push_back({std::nullopt, first->occur, std::move(first->ast)});
    while (auto next = joined_operand()) operands.push_back(std::move(*next));
    if (operands.size() >= 2) {
      tree = group_operands(std::move(operands));
    } else {
      // The tree was moved into the list, so it has to be taken back before the single form below
      // uses it.
      first = Signed{operands.front().occur, std::move(operands.front().ast)};
      pos_ = after_first;
    }
  }
  if (!tree) {
    // The returned tree has no place for a role, so a lone "-a" becomes a clause with one MustNot
    // entry. A lone "+a" is simply a.
    if (first->occur == Occur::MustNot) {
      Clause negated;
      negated.entries.push_back({Occur::MustNot, std::move(first->ast)});
      tree = UserInputAst{std::move(negated)};
    } else {
      tree = std::move(first->ast);
    }
  }
  skip_spaces();
  return tree;
}

std::optional<Operand> Reader::joined_operand() {
  const size_t start = pos_;
  std::optional<JoinOperator> join;
  // The space belongs to the match, so "ANDROID" stays a word. On failure the operator is given
  // back too, and "a AND" is refused because its unread rest is not a word.
  if (eat("AND ")) {
    join = JoinOperator::And;
  } else if (eat("OR ")) {
    join = JoinOperator::Or;
  }
  skip_spaces();
  auto operand = prefixed_leaf();
  if (!operand) return fail<Operand>(start);
  skip_spaces();
  return Operand{join, operand->occur, std::move(operand->ast)};
}

// The sign is taken here before any number is tried, so "-5" excludes 5, whereas in "price:-5" the
// minus reaches negative_number and stays in the value.
std::optional<Signed> Reader::prefixed_leaf() {
  const size_t start = pos_;
  std::optional<Occur> occur;
  if (eat("-")) {
    occur = Occur::MustNot;
  } else if (eat("+")) {
    occur = Occur::Must;
  }
  auto tree = boosted_leaf();
  if (!tree) return fail<Signed>(start);
  return Signed{occur, std::move(*tree)};
}

std::optional<UserInputAst> Reader::boosted_leaf() {
  auto tree = leaf();
  if (!tree) return std::nullopt;
  const size_t caret = pos_;
  if (!eat("^")) return tree;
  const auto factor = boost_number();
  if (!factor) {
    pos_ = caret;  // left for the caller, which then fails
    return tree;
  }
  // "a^1" yields the same tree as "a", so the two compare equal, while "a^2" is wrapped in a
  // Boost.
  if (std::fabs(*factor - 1.0) > 0x1p-52) return make_boost(std::move(*tree), *factor);
  return tree;
}

std::optional<UserInputAst> Reader::leaf() {
  if (auto g = group()) return g;
  if (too_deep_) return std::nullopt;
  // A lone "*" has to be caught before literal(), where exists() would take it and assign_field
  // would refuse it for want of a field.
  if (peek() == U'*' && at_token_end(pos_ + 1)) {
    ++pos_;
    return make_leaf(LeafAll{});
  }
  if (auto n = not_leaf()) return n;
  if (too_deep_) return std::nullopt;
  return literal();
}

std::optional<UserInputAst> Reader::group() {
  const size_t start = pos_;
  if (!eat("(")) return std::nullopt;
  Nesting nesting(*this);
  if (!nesting.ok()) return fail<UserInputAst>(start);
  auto tree = expression();
  if (!tree || !eat(")")) return fail<UserInputAst>(start);
  return tree;
}

// Negates a single leaf, not an expression: "NOT a b" excludes a and leaves b alone. The leaf is
// read without its boost, so in "NOT a^2" the factor scales the whole negated clause.
std::optional<UserInputAst> Reader::not_leaf() {
  const size_t start = pos_;
  // The required space lets "NOTE" fall through to literal() and be read as a word.
  if (!eat("NOT") || !spaces1()) return fail<UserInputAst>(start);
  Nesting nesting(*this);
  if (!nesting.ok()) return fail<UserInputAst>(start);
  auto inner = leaf();
  if (!inner) return fail<UserInputAst>(start);
  Clause negated;
  negated.entries.push_back({Occur::MustNot, std::move(*inner)});
  return UserInputAst{std::move(negated)};
}

// Tries an optional field with a plain value first. No value begins with "(", so "title:(a b)"
// fails there, the cursor goes back and field_group() reads the name again.
std::optional<UserInputAst> Reader::literal() {
  const size_t start = pos_;
  auto field = field_prefix();
  if (auto v = value()) {
    if (auto leaf = assign_field(std::move(*v), std::move(field))) return make_leaf(std::move(*leaf));
  }
  pos_ = start;
  return field_group();
}

std::optional<std::string> Reader::field_prefix() {
  const size_t start = pos_;
  auto name = field_name();
  if (!name) return std::nullopt;
  skip_spaces();
  if (!eat(":")) return fail<std::string>(start);
  skip_spaces();
  return name;
}

// Reads a name and resolves its escapes: "a\:b:c" gives the field "a:b" and leaves ":c". A
// backslash before an ordinary character is kept, but cannot open the name; neither can a bare
// "-".
std::optional<std::string> Reader::field_name() {
  std::string name;
  for (bool first = true;; first = false) {
    const char32_t c = peek();
    if (c == U'\\' && is_field_special(at(pos_ + 1))) {
      name.append(text_.substr(pos_ + 1, len(pos_ + 1)));
      pos_ += 1 + len(pos_ + 1);
    } else if (c == U'\\' && !first) {
      name.push_back('\\');
      ++pos_;
    } else if (c != kEnd && !is_field_special(c) && !(first && c == U'-')) {
      name.append(text_.substr(pos_, len(pos_)));
      pos_ += len(pos_);
    } else if (first) {
      return std::nullopt;
    } else {
      return name;
    }
  }
}

std::optional<UserInputAst> Reader::field_group() {
  const size_t start = pos_;
  auto field = field_prefix();
  if (!field || !eat("(")) return fail<UserInputAst>(start);
  skip_spaces();
  // Counted only after "(" was found, so a plain "field:value" costs no depth.
  Nesting nesting(*this);
  if (!nesting.ok()) return fail<UserInputAst>(start);
  auto tree = expression();
  if (!tree || !eat(")")) return fail<UserInputAst>(start);
  return apply_group_field(std::move(*tree), *field);
}

// The order matters: word() would also accept ">5", "*" or "/a/", so term() comes last. It also
// picks up what the others turned down, for example "/a" without a closing slash, as a word.
std::optional<UserInputLeaf> Reader::value() {
  if (auto v = range()) return v;
  if (auto v = set()) return v;
  if (auto v = exists()) return v;
  if (auto v = regex()) return v;
  return term();
}

std::optional<UserInputLeaf> Reader::range() {
  if (auto v = comparison()) return v;
  return brackets();
}

std::optional<UserInputLeaf> Reader::comparison() {
  const size_t start = pos_;
  skip_spaces();
  int op = -1;
  // Two-character operators come first; otherwise ">=5" would match ">" and keep "=5" as its
  // value. op ends as the index of the match, which the switch below relies on.
  for (std::string_view candidate : {">=", "<=", "<", ">"}) {
    ++op;
    if (eat(candidate)) break;
    if (op == 3) return fail<UserInputLeaf>(start);
  }
  skip_spaces();
  auto v = range_value();
  if (!v) return fail<UserInputLeaf>(start);
  switch (op) {
    case 0: return LeafRange{std::nullopt, BoundInclusive{std::move(*v)}, BoundUnbounded{}};
    case 1: return LeafRange{std::nullopt, BoundUnbounded{}, BoundInclusive{std::move(*v)}};
    case 2: return LeafRange{std::nullopt, BoundUnbounded{}, BoundExclusive{std::move(*v)}};
    default: return LeafRange{std::nullopt, BoundExclusive{std::move(*v)}, BoundUnbounded{}};
  }
}

// Each end takes its kind from its own bracket, so "[1 TO 5}" includes 1 and excludes 5. A "*"
// leaves its end open whichever bracket stands beside it.
std::optional<UserInputLeaf> Reader::brackets() {
  const size_t start = pos_;
  const bool lower_inclusive = eat("[");
  if (!lower_inclusive && !eat("{")) return std::nullopt;
  skip_spaces();
  auto lower = range_value();
  if (!lower || !spaces1() || !eat("TO") || !spaces1()) return fail<UserInputLeaf>(start);
  auto upper = range_value();
  if (!upper) return fail<UserInputLeaf>(start);
  skip_spaces();
  const bool upper_inclusive = eat("]");
  if (!upper_inclusive && !eat("}")) return fail<UserInputLeaf>(start);
  auto bound = [](std::string v, bool inclusive) -> UserInputBound {
    if (v == "*") return BoundUnbounded{};
    if (inclusive) return BoundInclusive{std::move(v)};
    return BoundExclusive{std::move(v)};
  };
  return LeafRange{std::nullopt, bound(std::move(*lower), lower_inclusive),
                   bound(std::move(*upper), upper_inclusive)};
}

std::optional<std::string> Reader::range_value() {
  if (auto n = negative_number()) return n;
  return range_word();
}

// Unlike word(), this accepts ":" and resolves no escapes, so 2020-01-01T00:00:00Z can stand
// unquoted as a bound.
std::optional<std::string> Reader::range_word() {
  const size_t start = pos_;
  for (bool first = true;; first = false) {
    const char32_t c = peek();
    const bool excluded = first ? excluded_first_in_range_word(c) : excluded_later_in_range_word(c);
    // The test for kEnd also ends the loop: len() is 0 there, so the cursor would stop moving.
    if (c == kEnd || is_white_space(c) || excluded) break;
    pos_ += len(pos_);
  }
  if (pos_ == start) return std::nullopt;
  return std::string(text_.substr(start, pos_ - start));
}

// Elements are separated by white space and keep their text but not their quotes. "IN []" is
// accepted and gives an empty set.
std::optional<UserInputLeaf> Reader::set() {
  const size_t start = pos_;
  skip_spaces();
  if (!eat("IN") || !spaces1() || !eat("[")) return fail<UserInputLeaf>(start);
  skip_spaces();
  LeafSet out;
  if (auto first = simple_term()) {
    out.elements.push_back(std::move(first->text));
    while (true) {
      const size_t before = pos_;
      std::optional<Term> next;
      if (spaces1()) next = simple_term();
      if (!next) {
        pos_ = before;
        break;
      }
      out.elements.push_back(std::move(next->text));
    }
  }
  if (!eat("]")) return fail<UserInputLeaf>(start);
  return out;
}

// Leaves the field empty for assign_field to fill in. The "*" must stand alone: "title:*" tests
// existence, while "title:*a" falls through to a word.
std::optional<UserInputLeaf> Reader::exists() {
  const size_t start = pos_;
  skip_spaces();
  const char32_t after = at(pos_ + 1);
  if (peek() != U'*' || !(after == kEnd || is_white_space(after) || is_word_stop(after))) {
    return fail<UserInputLeaf>(start);
  }
  ++pos_;
  return LeafExists{};
}

std::optional<UserInputLeaf> Reader::regex() {
  const size_t start = pos_;
  if (!eat("/")) return std::nullopt;
  std::string body;
  while (true) {
    if (is_end()) return fail<UserInputLeaf>(start);
    // Only an escaped slash is resolved; other backslashes belong to the pattern. "/a\/b\d/" gives
    // the pattern a/b\d.
    if (eat("\\/")) {
      body.push_back('/');
    } else if (peek() == U'/') {
      break;
    } else {
      body.append(text_.substr(pos_, len(pos_)));
      pos_ += len(pos_);
    }
  }
  ++pos_;  // the closing slash
  // Requiring a token end keeps paths out: "/usr/bin" closes after "usr" but is followed by "b",
  // so it fails here and is read as a word.
  if (body.empty() || !at_token_end(pos_)) return fail<UserInputLeaf>(start);
  return LeafRegex{std::nullopt, std::move(body)};
}

std::optional<UserInputLeaf> Reader::term() {
  auto simple = simple_term();
  if (!simple) return std::nullopt;
  UserInputLiteral literal{std::nullopt, std::move(simple->text), simple->delimiter, 0, false};
  // A word has already swallowed any "*" or "~", since neither ends one. These suffixes therefore
  // work after quoted text or a negative number: "ab*" is the plain word ab*, but the same letters
  // in quotes followed by * are a prefix.
  if (eat("*")) {
    literal.prefix = true;
  } else if (const size_t tilde = pos_; eat("~")) {
    if (auto slop = slop_number()) {
      literal.slop = *slop;
    } else {
      pos_ = tilde;
    }
  }
  return literal;
}

std::optional<Term> Reader::simple_term() {
  // Comes before word(), which refuses a leading "-".
  if (auto n = negative_number()) return Term{std::move(*n), Delimiter::None};
  if (peek() == U'\'') {
    auto q = quoted('\'');
    return q ? std::optional<Term>(Term{std::move(*q), Delimiter::SingleQuotes}) : std::nullopt;
  }
  if (peek() == U'"') {
    auto q = quoted('"');
    return q ? std::optional<Term>(Term{std::move(*q), Delimiter::DoubleQuotes}) : std::nullopt;
  }
  auto w = word();
  return w ? std::optional<Term>(Term{std::move(*w), Delimiter::None}) : std::nullopt;
}

std::optional<std::string> Reader::quoted(char quote) {
  const size_t start = pos_;
  ++pos_;  // the opening quote
  std::string out;
  while (!is_end()) {
    const char c = text_[pos_];
    // Inside quotes a backslash is dropped before any character, unlike in a word, where some keep
    // it. This also lets the quote itself appear in the text.
    if (c == '\\' && pos_ + 1 < text_.size()) {
      out.append(text_.substr(pos_ + 1, len(pos_ + 1)));
      pos_ += 1 + len(pos_ + 1);
    } else if (c == quote) {
      ++pos_;
      return out;
    } else {
      out.append(text_.substr(pos_, len(pos_)));
      pos_ += len(pos_);
    }
  }
  return fail<std::string>(start);
}

std::optional<std::string> Reader::word() {
  const size_t start = pos_;
  bool escaped = false;
  for (bool first = true;; first = false) {
    const char32_t c = peek();
    if (c == U'\\' && pos_ + 1 < text_.size()) {
      escaped = true;
      pos_ += 1 + len(pos_ + 1);
    } else if (c != kEnd && !is_white_space(c) && !is_word_stop(c) && !(first && c == U'-')) {
      pos_ += len(pos_);
    } else {
      break;
    }
  }
  const std::string_view written = text_.substr(start, pos_ - start);
  // Keywords are compared as written, before escapes are resolved.
  if (written.empty() || is_keyword(written)) return fail<std::string>(start);
  return escaped ? interpret_escape(written) : std::string(written);
}

std::optional<std::string> Reader::negative_number() {
  const size_t start = pos_;
  if (!eat("-") || digits().empty()) return fail<std::string>(start);
  // A dot counts only with digits after it: "-1.5" is taken whole, while "-1." gives "-1" and
  // leaves the dot unread.
  if (const size_t dot = pos_; eat(".") && digits().empty()) pos_ = dot;
  return std::string(text_.substr(start, pos_ - start));
}

std::string_view Reader::digits() {
  const size_t start = pos_;
  while (is_digit(peek())) ++pos_;
  return text_.substr(start, pos_ - start);
}

// Accepts neither a sign nor an exponent, which is why a factor is never negative. "a^1e5" reads 1
// and leaves "e5", so the query is refused.
std::optional<double> Reader::boost_number() {
  const size_t start = pos_;
  if (digits().empty()) return std::nullopt;
  if (const size_t dot = pos_; eat(".") && digits().empty()) pos_ = dot;
  return to_double(text_.substr(start, pos_ - start));
}

std::optional<uint32_t> Reader::slop_number() {
  const size_t start = pos_;
  const std::string_view d = digits();
  if (d.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : d) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit sum from wrapping, however many digits follow.
    // 4294967295 is the largest slop accepted; one more fails, and term() then puts the "~" back.
    if (value > std::numeric_limits<uint32_t>::max()) return fail<uint32_t>(start);
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string GrammarError::message() const {
  switch (kind_) {
    case Kind::Syntax: return "The query does not fit the query language.";
    case Kind::TooLong:
      return "The query is longer than " + std::to_string(kMaxQueryBytes) + " bytes.";
    case Kind::TooDeep:
      return "The query nests groups deeper than " + std::to_string(kMaxNesting) + " levels.";
  }
  return {};
}

std::expected<UserInputAst, GrammarError> parse_query(std::string_view text) {
  if (text.size() > kMaxQueryBytes) return std::unexpected(GrammarError(GrammarError::Kind::TooLong));
  Reader reader(text);
  auto tree = reader.query();
  // Asked before looking at the tree, since a query refused for its depth would otherwise be
  // reported as Syntax.
  if (reader.too_deep()) return std::unexpected(GrammarError(GrammarError::Kind::TooDeep));
  if (!tree) return std::unexpected(GrammarError(GrammarError::Kind::Syntax));
  return std::move(*tree);
}

// For example, "a\:b\d" becomes "a:b\d", and a doubled backslash becomes a single one because the
// backslash is itself a word stop.
std::string interpret_escape(std::string_view written) {
  if (written.find('\\') == std::string_view::npos) return std::string(written);
  std::string out;
  for (size_t i = 0; i < written.size();) {
    const utf8::Decoded d = utf8::decode(written, i);
    if (d.code_point != U'\\') {
      out.append(written.substr(i, d.length));
      i += d.length;
      continue;
    }
    if (i + 1 >= written.size()) break;  // a trailing backslash is dropped
    const utf8::Decoded next = utf8::decode(written, i + 1);
    const char32_t c = next.code_point;
    if (!(is_word_stop(c) || c == U'-' || is_white_space(c))) out.push_back('\\');
    out.append(written.substr(i + 1, next.length));
    i += 1 + next.length;
  }
  return out;
}

}  // namespace teralith::query_grammar
