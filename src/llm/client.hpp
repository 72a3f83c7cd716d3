// The client side of the two model-provider wire protocols: the OpenAI-compatible chat
// completions ("openai") and the Anthropic messages ("anthropic"), streamed and one-shot.
//
// Every failure comes back as an error value carrying the text the user will see; nothing
// is printed or logged here.
//
// Thread safety: the calls keep no state; several may run at once, sharing the client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/settings.hpp"
#include "llm/http_transport.hpp"

namespace fw::llm {

struct ChatMessage {
  std::string role;
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The provider's base URL, or the protocol's default when it has none.
std::string base_url_of(const config::ProviderConfig& provider);

// "{base}/chat/completions" and "{base}/messages", whatever number of trailing slashes the
// base has and whether or not it already ends with the suffix.
std::string openai_chat_url(std::string_view base_url);
std::string anthropic_messages_url(std::string_view base_url);

// Whether the base URL names the built-in provider's service, whose models think unless told
// not to.
bool needs_thinking_disabled(std::string_view base_url);

// The URL and headers of a request to the provider, carrying `body`.
HttpRequest provider_request(const config::ProviderConfig& provider, std::string body);

// The JSON bodies of the two calls, keys in ascending byte order.
std::string stream_body(const config::ProviderConfig& provider, std::string_view system_prompt,
                        const std::vector<ChatMessage>& messages);
std::string once_body(const config::ProviderConfig& provider, std::string_view prompt, uint32_t max_tokens);

// Sends one streamed request and calls `on_text` with every non-empty piece of the answer as
// soon as the line carrying it is complete. An answer whose stream ends before its final
// event (the "[DONE]" line, or the "message_stop" event) is an error, never a short answer;
// when an error event came before the end, its text is the message.
Result<void> stream_chat(const HttpClient& client, const config::ProviderConfig& provider,
                         std::string_view system_prompt, const std::vector<ChatMessage>& messages,
                         const std::function<void(std::string_view)>& on_text, const Cancelled& cancelled = {});

// Sends the prompt as the only user message and returns the whole reply.
Result<std::string> chat_once(const HttpClient& client, const config::ProviderConfig& provider,
                              std::string_view prompt, uint32_t max_tokens);

// The error texts of a one-shot request: `refused` goes before the status and the body of
// an answer outside 200..=299; `empty` is the error of a reply with no first choice or
// content block.
struct OnceErrors {
  std::string_view refused;
  std::string_view empty;
};

// Sends `body` to the provider in one request and returns the whole reply's text. The
// lint sends its own body through it, with its own error texts.
Result<std::string> post_once(const HttpClient& client, const config::ProviderConfig& provider, std::string body,
                              const OnceErrors& errors);

// "LLM API error " or "Anthropic API error ": what a streamed answer or the lint says before
// the status of a refused request.
std::string_view api_error_prefix(config::ProviderProtocol protocol);

}  // namespace fw::llm
