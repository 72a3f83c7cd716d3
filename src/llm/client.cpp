/*
 * Builds JSON requests for the two provider protocols, posts them and turns the answers into text.
 * A call goes through stream_body or once_body, then provider_request for the address and
 * credentials, then post_json. Streamed chunks pass through a StreamReader that lives for one call
 * and hands text to the caller at once; one-shot chunks are collected and parsed as a whole. In
 * both cases the HTTP status is judged before the content, since the body of a refused request
 * never reaches the chunk callback.
 */
#include "llm/client.hpp"

#include <teralith_common/try.hpp>

#include "build_settings.hpp"
#include "llm/http_status.hpp"
#include "llm/replies.hpp"
#include "llm/sse_lines.hpp"

namespace fw::llm {

namespace sj = strict_json;
using config::ProviderConfig;
using config::ProviderProtocol;

namespace {

std::string endpoint_url(std::string_view base, std::string_view suffix) {
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.ends_with(suffix)) base.remove_suffix(suffix.size());
  return std::string(base) + std::string(suffix);
}

sj::Value message_json(std::string_view content, std::string_view role) {
  sj::Value m = sj::Value::object();
  m.set("content", sj::Value(content));
  m.set("role", sj::Value(role));
  return m;
}

// Anthropic bodies never get the field, even when the provider's URL contains the domain.
bool sends_thinking(const ProviderConfig& p) {
  return p.protocol == ProviderProtocol::OpenAi && needs_thinking_disabled(base_url_of(p));
}

void add_thinking(sj::Value& body) {
  sj::Value thinking = sj::Value::object();
  thinking.set("type", sj::Value("disabled"));
  body.set("thinking", std::move(thinking));
}

// Feeds the lines of a streamed body to the protocol's reader and remembers whether the
// stream's final event came.
class StreamReader {
 public:
  StreamReader(ProviderProtocol protocol, const std::function<void(std::string_view)>& on_text)
      : protocol_(protocol), on_text_(on_text) {}

  // False once the rest of the body need not be read.
  bool feed(std::string_view chunk) {
    lines_.feed(chunk);
    // A chunk need not end at a line break and may complete several lines, so the loop drains all
    // that are ready before asking for more data.
    while (lines_.next_line(line_)) {
      std::string_view payload;
      if (!data_payload(line_, payload)) continue;
      if (!handle(payload)) return false;
    }
    return true;
  }
  bool complete() const { return complete_; }
  // The last error event of the stream, as the provider wrote it.
  const std::string& error_event() const { return error_event_; }

 private:
  // Returns whether to read on. "[DONE]" is not JSON, so it has to be recognised before the parse;
  // behind it, it would be dropped as an unreadable line and the answer would count as incomplete.
  bool handle(std::string_view payload) {
    if (protocol_ == ProviderProtocol::OpenAi && payload == "[DONE]") {
      complete_ = true;
      return false;
    }
    auto value = sj::parse(payload);
    if (!value) return true;  // a line we cannot read carries nothing for us
    if (protocol_ == ProviderProtocol::OpenAi) {
      auto text = read_openai_stream_chunk(*value);
      if (text && *text && !(*text)->empty()) on_text_(**text);
      return true;
    }
    auto event = read_anthropic_stream_chunk(*value);
    if (!event) return true;
    // Unlike "[DONE]", this event only marks the answer as complete; reading goes on until the
    // body ends.
    if (event->type == "message_stop") complete_ = true;
    // The payload is copied because the view does not outlast the line. A later error event
    // replaces an earlier one.
    if (event->type == "error") error_event_ = payload;
    if (event->text && !event->text->empty()) on_text_(*event->text);
    return true;
  }

  ProviderProtocol protocol_;
  // Held by reference, so the callback must outlive the reader; in stream_chat it belongs to the
  // caller and does.
  const std::function<void(std::string_view)>& on_text_;
  SseLineReader lines_;
  std::string line_;
  bool complete_ = false;
  std::string error_event_;
};

// The text of a one-shot reply body; `empty` is the error when it has none.
Result<std::string> read_once_reply(ProviderProtocol protocol, std::string_view body, std::string_view empty) {
  auto value = sj::parse(body);
  // A parse error is folded into the reader's result type, so broken JSON and an unexpected shape
  // share one message below. A well-formed reply without text is a separate case and gets the
  // caller's own wording.
  Read<std::optional<std::string>> text = value ? (protocol == ProviderProtocol::OpenAi
                                                       ? read_openai_response(*value)
                                                       : read_anthropic_response(*value))
                                                : std::unexpected(value.error());
  if (!text) return fail("error decoding response body: " + text.error().to_string());
  if (!*text) return fail(std::string(empty));
  return std::move(**text);
}

}  // namespace

std::string base_url_of(const ProviderConfig& p) {
  if (p.base_url) return *p.base_url;
  return std::string(p.protocol == ProviderProtocol::OpenAi ? build::kOpenAiBaseUrl : build::kAnthropicBaseUrl);
}

std::string openai_chat_url(std::string_view base_url) { return endpoint_url(base_url, "/chat/completions"); }

std::string anthropic_messages_url(std::string_view base_url) { return endpoint_url(base_url, "/messages"); }

bool needs_thinking_disabled(std::string_view base_url) {
  // An empty domain has to be ruled out first: find with an empty needle returns 0, which would
  // make every URL match.
  return !build::kThinkingDomain.empty() && base_url.find(build::kThinkingDomain) != std::string_view::npos;
}

HttpRequest provider_request(const ProviderConfig& p, std::string body) {
  HttpRequest r;
  const std::string base = base_url_of(p);
  if (p.protocol == ProviderProtocol::OpenAi) {
    r.url = openai_chat_url(base);
    r.headers = {{"Authorization", "Bearer " + p.api_key}};
  } else {
    r.url = anthropic_messages_url(base);
    r.headers = {{"x-api-key", p.api_key}, {"anthropic-version", "2023-06-01"}};
  }
  r.body = std::move(body);
  // The key is passed a second time, outside the headers, so that the transport can apply its
  // plain-http rule without picking it out of them.
  r.key = p.api_key;
  return r;
}

// The protocols differ in where the system prompt goes: OpenAI takes it as the first message with
// the role "system", Anthropic as a top-level field. The set calls follow the ascending key order
// (max_tokens, messages, model, stream, system, thinking); put a new field at its place in that
// order.
std::string stream_body(const ProviderConfig& p, std::string_view system_prompt,
                        const std::vector<ChatMessage>& messages) {
  const bool openai = p.protocol == ProviderProtocol::OpenAi;
  sj::Value body = sj::Value::object();
  body.set("max_tokens", sj::Value::uint(4096));
  sj::Value list = sj::Value::array();
  if (openai) list.push(message_json(system_prompt, "system"));
  for (const auto& m : messages) list.push(message_json(m.content, m.role));
  body.set("messages", std::move(list));
  body.set("model", sj::Value(p.model));
  body.set("stream", sj::Value(true));
  if (!openai) body.set("system", sj::Value(system_prompt));
  if (sends_thinking(p)) add_thinking(body);
  return sj::write_compact(body);
}

std::string once_body(const ProviderConfig& p, std::string_view prompt, uint32_t max_tokens) {
  sj::Value body = sj::Value::object();
  body.set("max_tokens", sj::Value::uint(max_tokens));
  sj::Value list = sj::Value::array();
  list.push(message_json(prompt, "user"));
  body.set("messages", std::move(list));
  body.set("model", sj::Value(p.model));
  if (sends_thinking(p)) add_thinking(body);
  return sj::write_compact(body);
}

Result<void> stream_chat(const HttpClient& client, const ProviderConfig& provider, std::string_view system_prompt,
                         const std::vector<ChatMessage>& messages,
                         const std::function<void(std::string_view)>& on_text, const Cancelled& cancelled) {
  StreamReader reader(provider.protocol, on_text);
  const HttpRequest request = provider_request(provider, stream_body(provider, system_prompt, messages));
  const auto outcome =
      FW_TRY(post_json(client, request, [&](std::string_view chunk) { return reader.feed(chunk); }, cancelled));
  // This test comes before the completeness tests: a refused request feeds nothing to the reader,
  // which would then be reported as a broken stream instead of with its status and body.
  if (!is_success(outcome.status)) {
    return fail(std::string(api_error_prefix(provider.protocol)) + status_text(outcome.status) + ": " +
                outcome.error_body);
  }
  // Completion wins over an error event: if the final event came as well, the answer is accepted.
  // Text already passed to on_text is not taken back when an error is returned here.
  if (!reader.complete() && !reader.error_event().empty()) {
    return fail("the answer stream ended with an error: " + reader.error_event());
  }
  if (!reader.complete()) return fail("the answer stream ended before the answer was complete");
  return {};
}

std::string_view api_error_prefix(ProviderProtocol protocol) {
  return protocol == ProviderProtocol::OpenAi ? "LLM API error " : "Anthropic API error ";
}

Result<std::string> post_once(const HttpClient& client, const ProviderConfig& provider, std::string body,
                              const OnceErrors& errors) {
  std::string reply;
  const HttpRequest request = provider_request(provider, std::move(body));
  // Returning true throughout reads the body to its end, as the JSON can only be parsed whole. No
  // cancel callback is passed, so only the transport's time-outs cut this request short.
  const auto outcome = FW_TRY(post_json(client, request, [&](std::string_view chunk) {
    reply.append(chunk);
    return true;
  }));
  if (!is_success(outcome.status)) {
    return fail(std::string(errors.refused) + status_text(outcome.status) + ": " + outcome.error_body);
  }
  return read_once_reply(provider.protocol, reply, errors.empty);
}

Result<std::string> chat_once(const HttpClient& client, const ProviderConfig& provider, std::string_view prompt,
                              uint32_t max_tokens) {
  return post_once(client, provider, once_body(provider, prompt, max_tokens), {"HTTP ", "服务返回了空响应"});
}

}  // namespace fw::llm
