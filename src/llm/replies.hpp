// The JSON records read from the providers' responses. Keys not listed are ignored; a
// missing required field, a repeated key or a value of the wrong type makes the whole
// record unreadable. Only the first choice or content block is looked at, but every one
// must be readable.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>

#include <strict_json/json.hpp>

namespace fw::llm {

template <class T>
using Read = std::expected<T, strict_json::Error>;

// One "data: " line of an OpenAI-compatible stream: the first choice's delta content.
Read<std::optional<std::string>> read_openai_stream_chunk(const strict_json::Value& v);

// One "data: " line of an Anthropic stream. `text` is set for a text delta event.
struct AnthropicStreamEvent {
  std::string type;
  std::optional<std::string> text;
};
Read<AnthropicStreamEvent> read_anthropic_stream_chunk(const strict_json::Value& v);

// A one-shot reply: the first choice's message content (or first content block's text),
// none when the list is empty.
Read<std::optional<std::string>> read_openai_response(const strict_json::Value& v);
Read<std::optional<std::string>> read_anthropic_response(const strict_json::Value& v);

}  // namespace fw::llm
