// Parser: JSON text to Value.
//
// Where each failure is reported follows the standard reader our messages come from:
// `error` reports the place after the bytes read so far, `peek_error` counts the byte
// being looked at as read too (so "[1,]" fails at column 4, on the bracket). Keeping this
// exact matters because callers show the place to the user next to the message.

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>

#include "strict_json/json.hpp"
#include "strict_json/read_double.hpp"
#include "utf8/utf8.hpp"

namespace strict_json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t clamp32(size_t n) {
  return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

  std::expected<Value, Error> parse_document() {
    auto v = parse_value(0);
    if (!v) return v;
    skip_whitespace();
    if (i_ < s_.size()) return fail_peek("trailing characters");
    return v;
  }

 private:
  using Result = std::expected<Value, Error>;

  std::string_view s_;
  ParseOptions options_;
  size_t i_ = 0;
  // Line bookkeeping for `at`: lines counted in s_[0, scanned_), the last one starting at
  // line_start_. Positions are asked for in increasing order, so this stays linear.
  size_t scanned_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

  Position at(size_t index) {
    if (index < scanned_ && index < line_start_) {  // behind the cache: count afresh
      scanned_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; scanned_ < index; ++scanned_) {
      if (s_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return Position{line_, clamp32(index - line_start_)};
  }

  Position here() { return at(i_); }

  std::unexpected<Error> fail(std::string_view message) { return fail_at(i_, message); }
  std::unexpected<Error> fail_peek(std::string_view message) {
    return fail_at(std::min(s_.size(), i_ + 1), message);
  }
  std::unexpected<Error> fail_at(size_t index, std::string_view message) {
    return std::unexpected(Error{std::string(message), at(index)});
  }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
  }

  Result finish(Value v) {
    v.end_ = here();
    return v;
  }

  Result parse_value(uint32_t depth) {
    skip_whitespace();
    switch (peek()) {
      case -1: return fail_peek(kEofValue);
      case 'n': return parse_literal("null", Value());
      case 't': return parse_literal("true", Value(true));
      case 'f': return parse_literal("false", Value(false));
      case '"': {
        ++i_;
        std::string text;
        if (auto ok = parse_string_body(text); !ok) return std::unexpected(ok.error());
        return finish(Value(std::move(text)));
      }
      case '[': return parse_array(depth);
      case '{': return parse_object(depth);
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number();
        return fail_peek("expected value");
    }
  }

  Result parse_literal(std::string_view word, Value v) {
    ++i_;  // the first letter was seen by the caller
    for (char expected : word.substr(1)) {
      if (i_ >= s_.size()) return fail(kEofValue);
      if (s_[i_++] != expected) return fail("expected ident");
    }
    return finish(std::move(v));
  }

  std::expected<void, Error> enter(uint32_t depth) {
    if (depth + 1 >= options_.max_depth) return fail_peek("recursion limit exceeded");
    return {};
  }

  Result parse_array(uint32_t depth) {
    if (auto ok = enter(depth); !ok) return std::unexpected(ok.error());
    ++i_;
    Value out = Value::array();
    out.end_ = here();
    for (bool first = true;; first = false) {
      skip_whitespace();
      int c = peek();
      if (c == -1) return fail_peek("EOF while parsing a list");
      if (c == ']') break;
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        skip_whitespace();
        if (peek() == -1) return fail_peek(kEofValue);
        if (peek() == ']') return fail_peek("trailing comma");
      }
      auto item = parse_value(depth + 1);
      if (!item) return item;
      out.items_.push_back(std::move(*item));
    }
    ++i_;
    out.close_ = here();
    return out;
  }

  Result parse_object(uint32_t depth) {
    if (auto ok = enter(depth); !ok) return std::unexpected(ok.error());
    ++i_;
    Value out = Value::object();
    out.end_ = here();
    for (bool first = true;; first = false) {
      skip_whitespace();
      int c = peek();
      if (c == -1) return fail_peek("EOF while parsing an object");
      if (c == '}') break;
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++i_;
        skip_whitespace();
        c = peek();
        if (c == -1) return fail_peek(kEofValue);
        if (c == '}') return fail_peek("trailing comma");
      }
      if (c != '"') return fail_peek("key must be a string");
      ++i_;
      Member member;
      if (auto ok = parse_string_body(member.key); !ok) return std::unexpected(ok.error());
      member.key_end = here();
      skip_whitespace();
      if (peek() == -1) return fail_peek("EOF while parsing an object");
      if (peek() != ':') return fail_peek("expected `:`");
      ++i_;
      auto value = parse_value(depth + 1);
      if (!value) return value;
      member.value = std::move(*value);
      out.members_.push_back(std::move(member));
    }
    ++i_;
    out.close_ = here();
    return out;
  }

  // ---- strings

  // After the opening quote; consumes the closing one.
  std::expected<void, Error> parse_string_body(std::string& out) {
    size_t run = i_;  // start of the bytes not yet copied to `out`
    while (true) {
      if (i_ >= s_.size()) return fail(kEofString);
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_.substr(run, i_ - run));
        ++i_;
        return {};
      }
      if (c == '\\') {
        out.append(s_.substr(run, i_ - run));
        ++i_;
        if (auto ok = parse_escape(out); !ok) return ok;
        run = i_;
      } else if (c < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        ++i_;
      } else if (auto ok = skip_utf8_sequence(); !ok) {
        return ok;
      }
    }
  }

  // A multi-byte UTF-8 sequence at i_: well-formed, shortest form, no surrogates, at most
  // U+10FFFF. Fails just past the first byte that cannot belong to it (past the end of the
  // valid start of the sequence), or at the end of the text when that cuts it off.
  std::expected<void, Error> skip_utf8_sequence() {
    const utf8::Decoded d = utf8::decode(s_, i_);
    if (d.code_point != utf8::kInvalid) {
      i_ += d.length;
      return {};
    }
    if (utf8::sequence_length(static_cast<unsigned char>(s_[i_])) == 0) {
      ++i_;  // no sequence starts with this byte
    } else if (i_ + d.length >= s_.size()) {
      i_ = s_.size();
      return fail(kEofString);
    } else {
      i_ += d.length + 1;
    }
    return fail("invalid unicode code point");
  }

  // After the backslash.
  std::expected<void, Error> parse_escape(std::string& out) {
    if (i_ >= s_.size()) return fail(kEofString);
    char c = s_[i_++];
    switch (c) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': return parse_unicode_escape(out);
      default: return fail("invalid escape");
    }
  }

  std::expected<uint32_t, Error> hex4() {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return fail(kEofString);
    }
    uint32_t n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(static_cast<unsigned char>(s_[i_ + k]));
      ok = ok && h >= 0;
      n = (n << 4) | static_cast<uint32_t>(h < 0 ? 0 : h);
    }
    i_ += 4;
    if (!ok) return fail("invalid escape");
    return n;
  }

  // After "\u". Text is UTF-8, so surrogates must come in pairs.
  std::expected<void, Error> parse_unicode_escape(std::string& out) {
    auto first = hex4();
    if (!first) return std::unexpected(first.error());
    uint32_t n = *first;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
      utf8::append(out, n);
      return {};
    }
    for (char expected : {'\\', 'u'}) {
      if (i_ >= s_.size()) return fail(kEofString);
      if (s_[i_++] != expected) return fail("unexpected end of hex escape");
    }
    auto second = hex4();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) return fail("lone leading surrogate in hex escape");
    utf8::append(out, 0x10000 + (((n - 0xD800) << 10) | (*second - 0xDC00)));
    return {};
  }

  // ---- numbers

  Result parse_number() {
    const size_t start = i_;
    const bool negative = peek() == '-';
    if (negative) ++i_;
    if (i_ >= s_.size()) return fail(kEofValue);
    char c = s_[i_++];
    bool nonzero = false;  // some digit of the significand is not 0
    if (c == '0') {
      if (is_digit(peek())) return fail_peek(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
      nonzero = true;
      while (is_digit(peek())) ++i_;
    } else {
      return fail(kInvalidNumber);
    }
    const size_t integer_end = i_;
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      ++i_;
      const size_t digits = i_;
      for (; is_digit(peek()); ++i_) {
        if (s_[i_] != '0') nonzero = true;
      }
      if (i_ == digits) return fail_peek(i_ >= s_.size() ? kEofValue : kInvalidNumber);
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      auto exp = parse_exponent(nonzero);
      if (!exp) return std::unexpected(exp.error());
      if (*exp) return finish(Value::number(negative ? -0.0 : 0.0));  // vanishingly small
    }
    if (!is_float) {
      if (auto v = integer_value(s_.substr(start, integer_end - start), negative)) return finish(std::move(*v));
    }
    return float_value(start, negative);
  }

  // After the significand, at 'e' or 'E'. Gives true when the exponent is so far below
  // zero (or the significand zero) that the value is zero whatever else; an exponent too
  // large for 32 bits on a nonzero significand is out of range where it is noticed.
  std::expected<bool, Error> parse_exponent(bool nonzero) {
    ++i_;
    bool positive = true;
    if (peek() == '+' || peek() == '-') positive = s_[i_++] == '+';
    if (i_ >= s_.size()) return fail(kEofValue);
    char c = s_[i_++];
    if (!is_digit(c)) return fail(kInvalidNumber);
    int64_t exp = c - '0';
    while (is_digit(peek())) {
      exp = exp * 10 + (s_[i_++] - '0');
      if (exp > std::numeric_limits<int32_t>::max()) {
        if (nonzero && positive) return fail(kOutOfRange);
        while (is_digit(peek())) ++i_;
        return true;
      }
    }
    return false;
  }

  // An integer literal as UInt or Int, or nothing when it does not fit 64 bits.
  static std::optional<Value> integer_value(std::string_view text, bool negative) {
    uint64_t magnitude = 0;
    std::string_view digits = negative ? text.substr(1) : text;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    if (!negative) return Value::uint(magnitude);
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (magnitude > kMinMagnitude) return std::nullopt;
    Value v;
    v.kind_ = Kind::Int;  // "-0" included: the minus sign makes the class
    v.bits_ = ~magnitude + 1;
    return v;
  }

  // The literal s_[start, i_) as the nearest double.
  Result float_value(size_t start, bool negative) {
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    double d = 0;
    auto [p, ec] = read_double(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      if (too_large(std::string_view(first, static_cast<size_t>(last - first)))) return fail(kOutOfRange);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || p != last) {
      return fail(kInvalidNumber);  // the literal was checked above; kept as a guard
    }
    return finish(Value::number(d));
  }

  // Whether an out-of-range literal overflowed rather than underflowed: the power of ten
  // of its first nonzero digit, once the exponent is applied, is above zero.
  static bool too_large(std::string_view literal) {
    if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
    int64_t exponent = 0;
    if (size_t e = literal.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view x = literal.substr(e + 1);
      bool below = !x.empty() && x[0] == '-';
      if (!x.empty() && (x[0] == '+' || x[0] == '-')) x.remove_prefix(1);
      constexpr int64_t kCap = int64_t{1} << 40;  // far beyond any double, and no overflow
      for (char c : x) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), kCap);
      if (below) exponent = -exponent;
      literal = literal.substr(0, e);
    }
    size_t dot = std::min(literal.find('.'), literal.size());
    std::string_view integer_part = literal.substr(0, dot);
    int64_t place = 0;
    if (size_t nz = integer_part.find_first_not_of('0'); nz != std::string_view::npos) {
      place = static_cast<int64_t>(integer_part.size() - nz) - 1;
    } else if (dot < literal.size()) {
      size_t fz = literal.substr(dot + 1).find_first_not_of('0');
      place = fz == std::string_view::npos ? 0 : -static_cast<int64_t>(fz) - 1;
    }
    return place + exponent > 0;
  }
};

std::expected<Value, Error> parse(std::string_view text, ParseOptions options) {
  return Parser(text, options).parse_document();
}

}  // namespace strict_json
