/*
 * Carries already tokenized text to and from JSON and replays its tokens as a stream. to_json and
 * from_json agree on the field names; reading goes down from the record to the token list to
 * single tokens, and the first error ends it. PreTokenizedStream walks the tokens with an index
 * that starts before the first one, so advance() must come before token().
 */
#include "teralith/tokenizer/tokenized_string.hpp"

#include "core/json_assign.hpp"
#include "heldbytes/panic.hpp"
#include "strict_json/json.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace json = strict_json;

namespace {

using Step = std::expected<void, json::Error>;

Step assign_size(size_t& out, const json::Value& v) {
  uint64_t n = 0;
  FW_TRY(assign(n, json::read_u64(v)));
  out = static_cast<size_t>(n);
  return {};
}

std::expected<Token, json::Error> read_token(const json::Value& v) {
  // The callback below receives an index into this table, so its cases must follow the same order:
  // 0 is offset_from and 4, the default case, is position_length.
  static constexpr json::Field kFields[] = {{"offset_from"}, {"offset_to"}, {"position"}, {"text"}, {"position_length"}};
  Token t;
  auto r = json::read_record(v, "struct Token", kFields, json::UnknownFields::Ignore, json::ArrayForm::Accept,
                             [&](size_t i, const json::Value& x) -> Step {
                               switch (i) {
                                 case 0: return assign_size(t.offset_from, x);
                                 case 1: return assign_size(t.offset_to, x);
                                 case 2: return assign_size(t.position, x);
                                 case 3: return assign(t.text, json::read_string(x));
                                 default: return assign_size(t.position_length, x);
                               }
                             });
  if (!r) return std::unexpected(std::move(r.error()));
  return t;
}

std::expected<std::vector<Token>, json::Error> read_tokens(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Token> tokens;
  for (const json::Value& item : v.items()) {
    auto token = read_token(item);
    // One bad token rejects the whole list; the tokens read so far are dropped.
    if (!token) return std::unexpected(std::move(token.error()));
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

}  // namespace

// Tokens are written in stored order, which is the order the stream replays after a round trip.
std::string PreTokenizedString::to_json() const {
  json::Value tokens_json = json::Value::array();
  for (const Token& t : tokens) {
    json::Value o = json::Value::object();
    o.set("offset_from", json::Value::uint(t.offset_from));
    o.set("offset_to", json::Value::uint(t.offset_to));
    o.set("position", json::Value::uint(t.position));
    o.set("text", json::Value(t.text));
    o.set("position_length", json::Value::uint(t.position_length));
    tokens_json.push(std::move(o));
  }
  json::Value o = json::Value::object();
  o.set("text", json::Value(text));
  o.set("tokens", std::move(tokens_json));
  return json::write_compact(o);
}

std::expected<PreTokenizedString, std::string> PreTokenizedString::from_json(std::string_view text) {
  auto parsed = json::parse(text);
  // Both parse errors and field errors leave here as plain strings, so callers need no JSON types.
  if (!parsed) return std::unexpected(parsed.error().to_string());
  static constexpr json::Field kFields[] = {{"text"}, {"tokens"}};
  PreTokenizedString out;
  auto r = json::read_record(*parsed, "struct PreTokenizedString", kFields, json::UnknownFields::Ignore,
                             json::ArrayForm::Accept, [&](size_t i, const json::Value& x) -> Step {
                               // Index 0 is "text" and 1 is "tokens", as listed in kFields.
                               if (i == 0) return assign(out.text, json::read_string(x));
                               return assign(out.tokens, read_tokens(x));
                             });
  if (!r) return std::unexpected(r.error().to_string());
  return out;
}

bool PreTokenizedStream::advance() {
  if (current_ == value_.tokens.size()) return false;  // ended for good
  // The start value, the largest size_t, wraps to 0 here. With two tokens the index goes 0, 1, 2
  // and the third call returns false; with none, the first call already does.
  ++current_;
  return current_ < value_.tokens.size();
}

const Token& PreTokenizedStream::token() const {
  // Tested before the bounds check, which the start value would also fail, so that a missing
  // advance() gets its own message.
  if (current_ == static_cast<size_t>(-1)) {
    heldbytes::panic("TokenStream not initialized. You should call advance() at least once.");
  }
  if (current_ >= value_.tokens.size()) heldbytes::panic("index out of bounds: token read after the end of the stream");
  return value_.tokens[current_];
}

// Goes through the const overload, so both panics apply to mutable access as well.
Token& PreTokenizedStream::token_mut() { return const_cast<Token&>(std::as_const(*this).token()); }

}  // namespace teralith
