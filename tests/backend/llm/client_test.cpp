// The chat client against a real HTTP server on 127.0.0.1 standing in for each protocol.
#include <gtest/gtest.h>

#include "llm/client.hpp"
#include "llm/sse_lines.hpp"
#include "support/stand_in_provider.hpp"

namespace fw::llm {
namespace {

using config::ProviderConfig;
using config::ProviderProtocol;
using std::chrono::milliseconds;
using testing::StandInProvider;

// Runs stream_chat and chat_once against a local StandInProvider and compares both what the server
// received and what the caller got back. A test first tells the server how to answer, then sends a
// request through a client with short time limits. The helpers build provider settings and event
// text for the two protocols, and stream collects the delivered pieces beside the result. Other
// tests check URLs, request bodies and the line reader directly, without a server.
ProviderConfig provider_at(const StandInProvider& s, ProviderProtocol protocol, std::string key = "sk-test") {
  return ProviderConfig{protocol, s.base_url(), std::move(key), "m-1"};
}

// The 600 ms limits appear word for word in the timeout messages expected below, and they must
// stay well above the 150 ms pauses of the slow stream test.
HttpClient quick_client() { return HttpClient(Timeouts{milliseconds(2000), milliseconds(600), milliseconds(600)}); }

// The pieces are kept apart from the result because a stream that fails later has still delivered
// its earlier pieces, and several tests check both.
struct Streamed {
  Result<void> result;
  std::vector<std::string> pieces;
  std::string text() const {
    std::string t;
    for (const auto& p : pieces) t += p;
    return t;
  }
};

Streamed stream(const HttpClient& client, const ProviderConfig& p, std::vector<ChatMessage> messages = {{"user", "q"}}) {
  Streamed s;
  // The callback gets a view, so each piece is copied into a string of its own before the call
  // returns.
  s.result = stream_chat(client, p, "sys", messages, [&](std::string_view t) { s.pieces.emplace_back(t); });
  return s;
}

// The text goes into the JSON as it is, without escaping, so callers must pass text that is
// already valid inside a JSON string. The same holds for anthropic_event.
std::string openai_event(std::string_view content) { return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(content) + "\"}}]}\n\n"; }
std::string anthropic_event(std::string_view text) {
  return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
         std::string(text) + "\"}}\n\n";
}
// Ends a complete Anthropic answer. A stream that closes without it is reported as an error, so
// tests that expect success send it last.
const std::string kAnthropicStop = "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

// ---- URLs, bodies and headers ----------------------------------------------------------

TEST(ProviderUrls, TrailingSlashesAndSuffixGiveOneUrl) {
  for (std::string_view base : {"https://h/v1", "https://h/v1/", "https://h/v1///", "https://h/v1/chat/completions",
                                "https://h/v1/chat/completions/"}) {
    EXPECT_EQ(openai_chat_url(base), "https://h/v1/chat/completions") << base;
  }
  for (std::string_view base : {"https://h/v1", "https://h/v1//", "https://h/v1/messages", "https://h/v1/messages/"}) {
    EXPECT_EQ(anthropic_messages_url(base), "https://h/v1/messages") << base;
  }
  // A base of slashes only is stripped to nothing, which leaves a URL without scheme or host.
  // Building it does not fail; sending to it does, as the malformed request cases show.
  EXPECT_EQ(openai_chat_url("///"), "/chat/completions");
  EXPECT_EQ(anthropic_messages_url("/"), "/messages");
}

TEST(ProviderUrls, WithoutBaseUrlTheProtocolDefaultIsUsedWithoutThinking) {
  ProviderConfig p{ProviderProtocol::OpenAi, std::nullopt, "k", "m"};
  EXPECT_TRUE(provider_request(p, "{}").url.starts_with("https://"));
  EXPECT_TRUE(provider_request(p, "{}").url.ends_with("/v1/chat/completions"));
  EXPECT_EQ(stream_body(p, "s", {}).find("thinking"), std::string::npos);
  p.protocol = ProviderProtocol::Anthropic;
  EXPECT_TRUE(provider_request(p, "{}").url.ends_with("/v1/messages"));
}

TEST(RequestBodies, KeysInByteOrderAndThinkingOnlyForOpenAiOnTheBuiltInService) {
  const std::string thinking_base = "https://api.emberline.ai/api/v3";
  // The expected bodies below rest on this base being one that needs thinking disabled, so the
  // test stops here if that no longer holds.
  ASSERT_TRUE(needs_thinking_disabled(thinking_base));
  ProviderConfig openai{ProviderProtocol::OpenAi, thinking_base, "k", "m"};
  ProviderConfig anthropic{ProviderProtocol::Anthropic, thinking_base, "k", "m"};
  const std::vector<ChatMessage> msgs = {{"user", "a"}, {"assistant", "b"}};
  // Whole strings are compared, so key order counts: content before role, max_tokens first. For
  // OpenAI the system prompt becomes the first message; for Anthropic it is a top-level key after
  // stream.
  EXPECT_EQ(stream_body(openai, "S", msgs),
            R"({"max_tokens":4096,"messages":[{"content":"S","role":"system"},{"content":"a","role":"user"},)"
            R"({"content":"b","role":"assistant"}],"model":"m","stream":true,"thinking":{"type":"disabled"}})");
  EXPECT_EQ(stream_body(anthropic, "S", msgs),
            R"({"max_tokens":4096,"messages":[{"content":"a","role":"user"},{"content":"b","role":"assistant"}],)"
            R"("model":"m","stream":true,"system":"S"})");
  // The one-shot body has neither a system prompt nor a stream key, and the token limit is the
  // caller's instead of 4096.
  EXPECT_EQ(once_body(openai, "P", 16),
            R"({"max_tokens":16,"messages":[{"content":"P","role":"user"}],"model":"m","thinking":{"type":"disabled"}})");
  EXPECT_EQ(once_body(anthropic, "P", 64), R"({"max_tokens":64,"messages":[{"content":"P","role":"user"}],"model":"m"})");
  // Only the base changes here, and the thinking key disappears: it depends on the address as well
  // as on the protocol.
  openai.base_url = "https://other.example/v1";
  EXPECT_EQ(once_body(openai, "P", 1), R"({"max_tokens":1,"messages":[{"content":"P","role":"user"}],"model":"m"})");
}

TEST(RequestHeaders, EachProtocolCarriesItsKeyWhereItsServerLooks) {
  StandInProvider server;
  // The answer is set before each request, and each is complete, so both calls succeed and leave
  // exactly two requests in the server's record.
  server.stream({openai_event("hi"), "data: [DONE]\n\n"});
  const auto client = quick_client();
  ASSERT_TRUE(stream(client, provider_at(server, ProviderProtocol::OpenAi)).result);
  server.stream({anthropic_event("hi"), kAnthropicStop});
  ASSERT_TRUE(stream(client, provider_at(server, ProviderProtocol::Anthropic)).result);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // The empty value shows that the key is not also sent in the header of the other protocol; the
  // Authorization check further down is its counterpart.
  EXPECT_EQ(reqs[0].header("x-api-key"), "");
  EXPECT_EQ(reqs[0].body, stream_body(provider_at(server, ProviderProtocol::OpenAi), "sys", {{"user", "q"}}));
  EXPECT_EQ(reqs[1].path, "/v1/messages");
  EXPECT_EQ(reqs[1].header("x-api-key"), "sk-test");
  EXPECT_EQ(reqs[1].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(reqs[1].header("Authorization"), "");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
}

// ---- Reading streams -------------------------------------------------------------------

TEST(SseLines, EverySplitOfTheBodyGivesTheSameLines) {
  // Mixes both line ends, three-byte characters, an empty line and a stray byte 0xFF, which must
  // come out as the replacement character EF BF BD. The last part has no line end, so " tail" is
  // never handed out.
  const std::string body = "data: 中文\r\nid: 1\n\ndata: é\xff\n tail";
  const std::vector<std::string> want = {"data: 中文", "id: 1", "", "data: é\xEF\xBF\xBD"};
  // Tries all pairs a <= b, so the body arrives in three pieces, some of them empty. That includes
  // cuts between \r and \n and inside a character, which a reader that decodes or ends lines piece
  // by piece would get wrong.
  for (size_t a = 0; a <= body.size(); ++a) {
    for (size_t b = a; b <= body.size(); ++b) {
      SseLineReader r;
      std::vector<std::string> got;
      std::string line;
      for (auto piece : {body.substr(0, a), body.substr(a, b - a), body.substr(b)}) {
        r.feed(piece);
        while (r.next_line(line)) got.push_back(line);
      }
      ASSERT_EQ(got, want) << "split at " << a << "," << b;
    }
  }
}

TEST(StreamChat, OpenAiPiecesSplitInsideCharactersAndEventsArriveWhole) {
  StandInProvider server;
  // Only the two real texts may arrive. Empty choices, a comment line, null or empty content and a
  // line that is not JSON give no piece and do not end the stream. substr(6) removes "data: ", so
  // the line with "ignored" has no space after its colon and is skipped as well. Whatever follows
  // [DONE] is not delivered.
  const std::string body = openai_event("你好") + "data: {\"choices\":[]}\n\n" + ": comment\n" +
                           "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\r\n\r\n" + openai_event("") +
                           "data:" + openai_event("ignored").substr(6) + "data: not json\n\n" + openai_event("世界") +
                           "data: [DONE]\n\n" + openai_event("after");
  // "你" is three bytes: the first cut falls inside it, others inside events and line ends.
  const size_t cuts[] = {7, 29, 30, 61, 95, 140, 141, body.size() - 10};
  std::vector<std::string> pieces;
  size_t from = 0;
  // The cuts must ascend: c - from is unsigned, so a smaller cut after a larger one would wrap
  // around and take the whole rest. The first piece is bytes 0 to 6, "data: {".
  for (size_t c : cuts) {
    pieces.push_back(body.substr(from, c - from));
    from = c;
  }
  pieces.push_back(body.substr(from));
  server.stream(pieces, milliseconds(5));
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_TRUE(s.result) << s.result.error().message;
  // The pieces are compared, not the joined text: an event cut in several places must still reach
  // the callback once and whole.
  EXPECT_EQ(s.pieces, (std::vector<std::string>{"你好", "世界"}));
}

TEST(StreamChat, AnthropicTextDeltasOnlyAndOtherEventsIgnored) {
  StandInProvider server;
  server.stream({"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n", anthropic_event("A"),
                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"x\"}}\n\n",
                 "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\"}}\n\n",
                 anthropic_event("\\u00e9B").substr(0, 50), anthropic_event("\\u00e9B").substr(50), kAnthropicStop},
                milliseconds(5));
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::Anthropic));
  ASSERT_TRUE(s.result) << s.result.error().message;
  EXPECT_EQ(s.text(), "AéB");
}

TEST(StreamChat, SlowStreamWithinTheIdleLimitSucceeds) {
  StandInProvider server;
  std::vector<std::string> pieces;
  for (int i = 0; i < 8; ++i) pieces.push_back(openai_event(std::to_string(i)));
  pieces.push_back("data: [DONE]\n\n");
  // Eight pauses of 150 ms make about 1.2 s, twice the 600 ms limit, while each single gap stays
  // under it. The limit must therefore restart with each arrival; one limit for the whole answer
  // would fail here.
  server.stream(pieces, milliseconds(150));
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_TRUE(s.result) << s.result.error().message;
  EXPECT_EQ(s.text(), "01234567");
}

// ---- Failures --------------------------------------------------------------------------

TEST(StreamChat, ErrorStatusGivesTheProtocolsTextWithStatusAndBody) {
  StandInProvider server;
  const auto client = quick_client();
  server.answer(429, R"({"error":"slow down"})");
  auto s = stream(client, provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, R"(LLM API error 429 Too Many Requests: {"error":"slow down"})");
  server.answer(500, "boom", "text/plain");
  s = stream(client, provider_at(server, ProviderProtocol::Anthropic));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "Anthropic API error 500 Internal Server Error: boom");
  // Gives 599, a status without a standard reason phrase, so the placeholder text is expected. The
  // body is empty, and the message still ends with its colon and space.
  server.answer(299 + 300, "");
  s = stream(client, provider_at(server, ProviderProtocol::OpenAi));
  EXPECT_EQ(s.result.error().message, "LLM API error 599 <unknown status code>: ");
}

TEST(StreamChat, StreamCutInTheMiddleIsAnErrorAndKeepsWhatWasDelivered) {
  StandInProvider server;
  // The first event is whole and gets delivered; the half event after it gives no piece. The
  // connection then breaks, which is reported as a read error and not as an incomplete answer.
  server.stream({openai_event("part"), "data: {\"choi"}, milliseconds(5), /*cut=*/true);
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.pieces, std::vector<std::string>{"part"});
  EXPECT_TRUE(s.result.error().message.starts_with("error reading the provider's answer: ")) << s.result.error().message;
}

TEST(StreamChat, BodyEndingWithoutTheFinalEventIsNotASilentShortAnswer) {
  StandInProvider server;
  const auto client = quick_client();
  for (auto protocol : {ProviderProtocol::OpenAi, ProviderProtocol::Anthropic}) {
    // Unlike the cut stream above, this body ends normally for HTTP, so only the missing final
    // event shows that the answer is incomplete. The unfinished "data: [DO" must not count as
    // [DONE].
    server.stream({protocol == ProviderProtocol::OpenAi ? openai_event("half") : anthropic_event("half"), "data: [DO"});
    const auto s = stream(client, provider_at(server, protocol));
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.result.error().message, "the answer stream ended before the answer was complete");
    EXPECT_EQ(s.pieces, std::vector<std::string>{"half"});
  }
}

TEST(StreamChat, AnthropicErrorEventEndingTheStreamIsReported) {
  StandInProvider server;
  const std::string error = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
  // The same kind of event is ignored in the middle of a stream that completes. Here it comes last
  // and no message_stop follows, so its data is put into the error unchanged.
  server.stream({anthropic_event("half"), "event: error\ndata: " + error + "\n\n"});
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::Anthropic));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "the answer stream ended with an error: " + error);
  EXPECT_EQ(s.pieces, std::vector<std::string>{"half"});
}

TEST(StreamChat, ServerThatNeverAnswersTimesOut) {
  StandInProvider server;
  // The handler holds the request without answering, so the wait for the answer itself runs out.
  // The next test sends one event first and gets the other timeout message.
  server.on_post([&](const httplib::Request&, httplib::Response&) { server.hold(); });
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "the provider did not answer within 600 ms");
}

TEST(StreamChat, StreamThatStallsTimesOut) {
  StandInProvider server;
  server.stall_after(openai_event("first"));
  const auto s = stream(quick_client(), provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.pieces, std::vector<std::string>{"first"});
  EXPECT_EQ(s.result.error().message, "the answer stalled: nothing arrived for 600 ms");
}

TEST(StreamChat, CancellingStopsTheStream) {
  StandInProvider server;
  server.stall_after(openai_event("x"));
  std::vector<std::string> pieces;
  // The 5 s limits lie above the 3 s bound checked at the end. A stream stopped by its own timeout
  // would be too late, so passing shows that the cancel check ended it.
  const auto client = HttpClient(Timeouts{milliseconds(2000), milliseconds(5000), milliseconds(5000)});
  const auto start = std::chrono::steady_clock::now();
  auto r = stream_chat(client, provider_at(server, ProviderProtocol::OpenAi), "s", {{"user", "q"}},
                       [&](std::string_view t) { pieces.emplace_back(t); }, [&] { return !pieces.empty(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the request was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(OutgoingRequests, RedirectToAnotherHostIsNotFollowedAndTheKeyStaysHome) {
  // A second loopback address makes this a different host for the client, though both servers run
  // on this machine.
  StandInProvider other("127.0.0.2");
  StandInProvider server;
  const std::string target = other.base_url() + "/chat/completions";
  server.on_post([&](const httplib::Request&, httplib::Response& res) {
    // A client that follows a 307 repeats the POST with its body at the new address, so following
    // it could carry the key along. The client must hand the redirect back as an error status
    // instead.
    res.status = 307;
    res.set_header("Location", target);
  });
  const auto client = quick_client();
  const auto s = stream(client, provider_at(server, ProviderProtocol::OpenAi));
  ASSERT_FALSE(s.result);
  EXPECT_TRUE(s.result.error().message.starts_with("LLM API error 307 Temporary Redirect")) << s.result.error().message;
  EXPECT_FALSE(chat_once(client, provider_at(server, ProviderProtocol::Anthropic), "p", 8));
  // This is the real check: neither the streaming nor the one-shot request reached the other
  // server.
  EXPECT_TRUE(other.requests().empty());
}

TEST(OutgoingRequests, UnsafeOrMalformedRequestsFailBeforeAnythingIsSent) {
  const auto client = quick_client();
  struct Case {
    std::optional<std::string> base;
    std::string key;
    std::string error_start;
  };
  // The key-bearing plain http request is refused for its host, while the ftp and "/" cases have
  // an empty key, so they fail on the URL itself. "/" turns into "/chat/completions", which names
  // no server. The last key holds a line break that would otherwise start a header of its own; its
  // address is loopback, so plain http is not what stops it.
  const Case cases[] = {
      {"http://provider.example/v1", "sk-1", "refusing to send the API key over plain http to provider.example"},
      {"ftp://127.0.0.1/v1", "", "unsupported URL scheme \"ftp\""},
      {"/", "", "invalid provider URL \"/chat/completions\""},
      {"http://127.0.0.1:9/v1", "bad\r\nX-Evil: 1", "invalid value for the header Authorization"},
  };
  for (const auto& c : cases) {
    ProviderConfig p{ProviderProtocol::OpenAi, c.base, c.key, "m"};
    auto r = chat_once(client, p, "p", 8);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(c.error_start)) << r.error().message;
  }
}

TEST(OutgoingRequests, PlainHttpWithoutKeyOrToLoopbackIsAllowed) {
  StandInProvider server;
  server.answer(200, R"({"choices":[{"message":{"content":"ok"}}]})");
  auto p = provider_at(server, ProviderProtocol::OpenAi);
  p.base_url = "http://localhost:" + server.base_url().substr(server.base_url().rfind(':') + 1);
  EXPECT_EQ(chat_once(quick_client(), p, "p", 8).value_or("failed"), "ok");
}

// ---- One-shot calls --------------------------------------------------------------------

TEST(ChatOnce, RepliesAndTheirFailures) {
  StandInProvider server;
  const auto client = quick_client();
  struct Case {
    ProviderProtocol protocol;
    int status;
    std::string body;
    std::string want;  // "=" and the reply, or the error text (a prefix for decoding errors)
  };
  // The first choice is the reply, with its spaces and line end kept, and unknown fields such as
  // id are ignored. Still, every choice has to decode: a second one without content fails the
  // whole answer. An empty text is a valid reply, an empty list is not. A 401 gives the same
  // "HTTP" text for both protocols, unlike the streaming errors.
  const Case cases[] = {
      {ProviderProtocol::OpenAi, 200, R"({"id":1,"choices":[{"message":{"content":" OK\n"}},{"message":{"content":"2"}}]})", "= OK\n"},
      {ProviderProtocol::OpenAi, 200, R"({"choices":[{"message":{"content":""}}]})", "="},
      {ProviderProtocol::OpenAi, 200, R"({"choices":[]})", "服务返回了空响应"},
      {ProviderProtocol::OpenAi, 200, R"({"choices":[{"message":{"content":null}}]})", "error decoding response body: invalid type: null"},
      {ProviderProtocol::OpenAi, 200, R"({"choices":[{"message":{"content":"a"}},{"message":{}}]})", "error decoding response body: missing field `content`"},
      {ProviderProtocol::OpenAi, 200, R"({"choices":[],"choices":[]})", "error decoding response body: duplicate field `choices`"},
      {ProviderProtocol::Anthropic, 200, R"({"content":[{"type":"text","text":"你好"}]})", "=你好"},
      {ProviderProtocol::Anthropic, 200, R"({"content":[]})", "服务返回了空响应"},
      {ProviderProtocol::Anthropic, 200, R"({"content":[{"type":"tool_use"}]})", "error decoding response body: missing field `text`"},
      {ProviderProtocol::Anthropic, 401, "no key", "HTTP 401 Unauthorized: no key"},
      {ProviderProtocol::OpenAi, 401, "no key", "HTTP 401 Unauthorized: no key"},
  };
  for (const auto& c : cases) {
    server.answer(c.status, c.body);
    auto r = chat_once(client, provider_at(server, c.protocol), "p", 16);
    // The leading "=" separates an empty reply, written as "=" alone, from an error text.
    if (c.want.starts_with("=")) {
      ASSERT_TRUE(r) << c.body << ": " << r.error().message;
      EXPECT_EQ(*r, c.want.substr(1));
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_TRUE(r.error().message.starts_with(c.want)) << r.error().message;
    }
  }
}

}  // namespace
}  // namespace fw::llm
