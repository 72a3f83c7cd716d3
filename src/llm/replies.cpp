/*
 * Reads the text out of provider responses that are already parsed as JSON. The public readers
 * pass down record names and keys, and the helpers walk the nesting through callbacks that write
 * into locals of the caller. An error at any depth is returned up through each level, so a caller
 * gets either a whole result or the error, not a partly filled one. For the list-shaped replies,
 * read_list_head picks the first item and an item reader supplies its text.
 */
#include "llm/replies.hpp"

#include <array>
#include <functional>

namespace fw::llm {

namespace sj = strict_json;

namespace {

using Fields = std::span<const sj::Field>;
using Unit = std::expected<void, sj::Error>;

// Sets one policy for the records here: unknown keys are ignored and the array form is accepted.
// The callback gets a field's position in `fields`, so the order of a field table matters to the
// callers that look at the index.
Unit read_fields(const sj::Value& v, std::string_view name, Fields fields,
                 const std::function<Unit(size_t, const sj::Value&)>& read) {
  return sj::read_record(v, name, fields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept, read);
}

// A text field that may be missing or null.
Unit read_optional_text(const sj::Value& v, std::optional<std::string>& out) {
  // Null counts as success and leaves `out` as it was, so callers pass in an empty optional.
  if (v.is_null()) return {};
  auto s = sj::read_string(v);
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

Unit read_text(const sj::Value& v, std::string& out) {
  auto s = sj::read_string(v);
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

// A record holding one field of type `Inner`; the value of the first element of a list
// of such records is what the callers want.
template <class Inner>
Unit read_first_of_list(const sj::Value& v, const std::function<Read<Inner>(const sj::Value&)>& read_item,
                        std::optional<Inner>& first) {
  if (!v.is_array()) return std::unexpected(sj::invalid_type(v, "a sequence"));
  // Goes on after the first item has been stored, because a later item that cannot be read must
  // still fail the whole list.
  for (const auto& item : v.items()) {
    auto r = read_item(item);
    if (!r) return std::unexpected(r.error());
    // Tests whether an item was stored, not whether it holds text: when Inner is itself an
    // optional, a first item without text still fills `first`, and a second item with text does
    // not replace it.
    if (!first) first = std::move(*r);
  }
  return {};
}

// { <key>: { <inner_key>: text } } where the inner text is optional (stream deltas) or
// required (one-shot messages).
Read<std::optional<std::string>> read_nested_text(const sj::Value& v, std::string_view outer_name,
                                                  std::string_view key, std::string_view inner_name,
                                                  std::string_view inner_key, bool inner_required) {
  const std::array<sj::Field, 1> outer = {{{key}}};
  const std::array<sj::Field, 1> inner = {
      {{inner_key, inner_required ? sj::Presence::Required : sj::Presence::Optional}}};
  std::optional<std::string> text;
  auto done = read_fields(v, outer_name, outer, [&](size_t, const sj::Value& f) -> Unit {
    return read_fields(f, inner_name, inner, [&](size_t, const sj::Value& t) -> Unit {
      // Only the optional form lets null through as no text; the required form hands the value
      // straight to read_string.
      if (!inner_required) return read_optional_text(t, text);
      std::string s;
      auto r = read_text(t, s);
      if (r) text = std::move(s);
      return r;
    });
  });
  if (!done) return std::unexpected(done.error());
  return text;
}

// { <list_key>: [ item, ... ] }: the item reader's value for the first item, none when empty.
Read<std::optional<std::string>> read_list_head(
    const sj::Value& v, std::string_view name, std::string_view list_key,
    const std::function<Read<std::optional<std::string>>(const sj::Value&)>& read_item) {
  const std::array<sj::Field, 1> fields = {{{list_key}}};
  // The outer optional says whether the list had an item, the inner one whether that item had
  // text. Both cases of absence come out as none in the result, so callers cannot tell an empty
  // list from a first item without text.
  std::optional<std::optional<std::string>> first;
  auto done = read_fields(v, name, fields, [&](size_t, const sj::Value& list) -> Unit {
    return read_first_of_list<std::optional<std::string>>(list, read_item, first);
  });
  if (!done) return std::unexpected(done.error());
  if (!first) return std::optional<std::string>{};
  return *first;
}

}  // namespace

Read<std::optional<std::string>> read_openai_stream_chunk(const sj::Value& v) {
  return read_list_head(v, "struct OpenAiStreamChunk", "choices", [](const sj::Value& c) {
    return read_nested_text(c, "struct OpenAiStreamChoice", "delta", "struct OpenAiStreamDelta", "content", false);
  });
}

Read<std::optional<std::string>> read_openai_response(const sj::Value& v) {
  return read_list_head(v, "struct OpenAiResponse", "choices", [](const sj::Value& c) {
    return read_nested_text(c, "struct OpenAiChoice", "message", "struct OpenAiMessageContent", "content", true);
  });
}

Read<std::optional<std::string>> read_anthropic_response(const sj::Value& v) {
  // Being static, the table can be used in the item reader below without a capture.
  static constexpr std::array<sj::Field, 1> kBlock = {{{"text"}}};
  return read_list_head(v, "struct AnthropicResponse", "content",
                        [](const sj::Value& b) -> Read<std::optional<std::string>> {
                          std::string text;
                          auto done = read_fields(b, "struct AnthropicContentBlock", kBlock,
                                                  [&](size_t, const sj::Value& t) { return read_text(t, text); });
                          if (!done) return std::unexpected(done.error());
                          return std::optional<std::string>(std::move(text));
                        });
}

// The fields are gathered into locals first and judged together at the end, since the text counts
// only in combination with both type fields.
Read<AnthropicStreamEvent> read_anthropic_stream_chunk(const sj::Value& v) {
  static constexpr std::array<sj::Field, 2> kChunk = {{{"type"}, {"delta", sj::Presence::Optional}}};
  static constexpr std::array<sj::Field, 2> kDelta = {{{"type"}, {"text", sj::Presence::Optional}}};
  AnthropicStreamEvent event;
  std::string delta_type;
  std::optional<std::string> delta_text;
  auto done = read_fields(v, "struct AnthropicStreamChunk", kChunk, [&](size_t i, const sj::Value& f) -> Unit {
    // The index follows kChunk: 0 is the type, 1 the delta. A null delta is treated like a missing
    // one.
    if (i == 0) return read_text(f, event.type);
    if (f.is_null()) return {};
    return read_fields(f, "struct AnthropicStreamDelta", kDelta, [&](size_t j, const sj::Value& d) -> Unit {
      return j == 0 ? read_text(d, delta_type) : read_optional_text(d, delta_text);
    });
  });
  if (!done) return std::unexpected(done.error());
  // Decided after the whole record is read, so it does not matter whether "delta" comes before or
  // after "type" in the JSON. With any other pair of types the event keeps its type and has no
  // text, even if the delta carried one.
  if (event.type == "content_block_delta" && delta_type == "text_delta") event.text = std::move(delta_text);
  return event;
}

}  // namespace fw::llm
