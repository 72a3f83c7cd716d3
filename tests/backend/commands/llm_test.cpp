// The assistant's commands: questions, lint and the provider test, with a stand-in provider
// and a real wiki folder on disk.
#include <gtest/gtest.h>

#include <atomic>

#include "commands/dispatch.hpp"
#include "commands/llm.hpp"
#include "llm/operations.hpp"
#include "llm/prompts.hpp"
#include "support/stand_in_provider.hpp"
#include "support/test_env.hpp"

namespace fw::commands {
namespace {

namespace sj = strict_json;
using config::ProviderConfig;
using config::ProviderProtocol;
using fs::search::SearchResult;
using testing::StandInProvider;
using testing::TempDir;

// The phase texts are compared byte for byte with the recorded events, so they must stay equal to
// what run_query sends.
const std::string kAskPhase = "正在生成回答…";
const std::string kSelectPhase = "正在筛选相关文档…";

// Builds one server-sent event holding one chat delta; the blank line at the end closes the event.
// The content goes into the JSON string unescaped, so it must not contain quotes, backslashes or
// line breaks.
std::string sse(std::string_view content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(content) + "\"}}]}\n\n";
}

// A stand-in that answers the page selection (a one-shot request) with `selection` and the
// question (a streamed request) with `pieces`.
void serve_answers(StandInProvider& server, std::string selection, std::vector<std::string> pieces,
                   int selection_status = 200) {
  // The handler captures by value because it answers requests after serve_answers has returned and
  // its parameters are gone.
  server.on_post([=](const httplib::Request& req, httplib::Response& res) {
    // The kind of request is told apart by the exact compact text of the flag. A space after the
    // colon in the request writer would send each question down the selection branch.
    if (req.body.find("\"stream\":true") == std::string::npos) {
      res.status = selection_status;
      res.set_content(R"({"choices":[{"message":{"content":")" + selection + "\"}}]}", "application/json");
      return;
    }
    // The pieces are copied again, since httplib calls this provider after the request handler has
    // returned. One call writes them all, and done() ends the chunked body.
    res.set_chunked_content_provider("text/event-stream", [pieces](size_t, httplib::DataSink& sink) {
      for (const auto& p : pieces) sink.write(p.data(), p.size());
      sink.done();
      return true;
    });
  });
}

// The messages of a streamed request body, as (role, content) pairs.
std::vector<std::pair<std::string, std::string>> messages_of(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  auto v = sj::parse(body);
  EXPECT_TRUE(v.has_value()) << body;
  for (const auto& m : v->find("messages")->items()) {
    out.emplace_back(m.find("role")->as_string(), m.find("content")->as_string());
  }
  return out;
}

// Runs run_query against a real folder and a local HTTP server, with the search, pause, event and
// path services replaced by lambdas that record or return fixture state. A test fills wiki_, hits_
// and request_, sets up the server, then calls ask() and looks at queries_, events_ and the
// captured requests. The lambdas read the members when they are called, so changes made before
// ask() take effect.
class AskTest : public ::testing::Test {
 protected:
  AskTest() {
    provider_ = ProviderConfig{ProviderProtocol::OpenAi, server_.base_url(), "sk-ask", "m"};
    services_.index_ready = [] { return true; };
    services_.pause = [this] { ++pauses_; };
    // The hits do not depend on the query: the text asked for is recorded and whatever hits_ holds
    // is returned, in that order.
    services_.search = [this](const std::string&, const std::string& q) -> Result<std::vector<SearchResult>> {
      queries_.push_back(q);
      return hits_;
    };
    // The payload is recorded before the closed window is checked, so events_ also holds events
    // whose delivery failed.
    services_.emit = [this](const sj::Value& payload) -> Result<void> {
      events_.push_back(sj::write_compact(payload));
      if (window_closed_) return fail("no window");
      return {};
    };
    // Accepts each path as it stands, so the rule that a page must lie inside the wiki is not
    // exercised here; the dispatcher tests below cover it.
    services_.locate = [](const std::string& p) -> Result<std::filesystem::path> { return std::filesystem::path(p); };
    // The two-second limits keep a stalled server from hanging the run.
    services_.client = std::make_shared<llm::HttpClient>(
        llm::Timeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)});
    request_.stream_id = "s1";
    request_.wiki_dir = wiki_.path().string();
  }

  // Writes a page below the wiki folder, making its parent folders first, and returns the full
  // path as a search hit or a target needs it.
  std::string page(const std::string& rel, const std::string& text) {
    const auto p = wiki_.path() / rel;
    std::filesystem::create_directories(p.parent_path());
    testing::write_file(p, text);
    return p.string();
  }
  // Adds a readable page as the next search hit. Call order is rank order, since the search lambda
  // returns hits_ unchanged.
  void hit(const std::string& rel, const std::string& text) {
    hits_.push_back({page(rel, text), rel, rel, "", 1.0f});
  }
  Result<void> ask(const std::string& question) {
    request_.question = question;
    return run_query(request_, provider_, services_);
  }
  // Finds the answer request by its stream flag and not by position, because a selection request
  // may come before it. Returns an empty string when no question was streamed.
  std::string streamed_body() const {
    for (const auto& r : server_.requests()) {
      if (r.body.find("\"stream\":true") != std::string::npos) return r.body;
    }
    return {};
  }

  TempDir wiki_;
  StandInProvider server_;
  ProviderConfig provider_;
  QueryServices services_;
  QueryRequest request_;
  std::vector<SearchResult> hits_;
  std::vector<std::string> queries_;
  std::vector<std::string> events_;
  std::atomic<int> pauses_{0};
  bool window_closed_ = false;
};

// An empty search result does not end the call: the model is still asked, with no pages in the
// prompt. The events come in a fixed order: the phase, one delta for each piece, then done.
TEST_F(AskTest, WithoutHitsTheAnswerIsStillRequestedAndStreamedAsEvents) {
  serve_answers(server_, "", {sse("你"), sse("好"), "data: [DONE]\n\n"});
  ASSERT_TRUE(ask("什么是 Rust?"));
  EXPECT_EQ(events_, (std::vector<std::string>{R"({"id":"s1","phase":")" + kAskPhase + "\"}", R"({"delta":"你","id":"s1"})",
                                               R"({"delta":"好","id":"s1"})", R"({"done":true,"id":"s1"})"}));
  // The search gets just the keyword, while the prompt checked below keeps the question in full.
  EXPECT_EQ(queries_, std::vector<std::string>{"Rust"});
  const auto msgs = messages_of(streamed_body());
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].first, "system");
  EXPECT_NE(msgs[0].second.find("回答只依据提供的 wiki 页面内容。"), std::string::npos);
  EXPECT_EQ(msgs[1], (std::pair<std::string, std::string>{"user", llm::build_user_prompt("什么是 Rust?", {}, std::nullopt)}));
  // One request in all means that no selection round is spent when there is nothing to choose
  // from.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(pauses_, 0);
}

// Ten messages "0" to "9" go in and "4" to "9" come out. With the system message in front and the
// question at the end that makes eight.
TEST_F(AskTest, HistoryKeepsTheLastSixEachCut) {
  serve_answers(server_, "", {"data: [DONE]\n\n"});
  for (int i = 0; i < 10; ++i) request_.history.push_back({i % 2 ? "assistant" : "user", std::to_string(i)});
  // The long text replaces the newest message, which is sure to be among the six kept, so the cut
  // shows at msgs[6].
  request_.history.back().content = std::string(2000, 'x');
  ASSERT_TRUE(ask("q"));
  const auto msgs = messages_of(streamed_body());
  ASSERT_EQ(msgs.size(), 8u);
  EXPECT_EQ(msgs[1], (std::pair<std::string, std::string>{"user", "4"}));
  // The 2000 characters are cut to 1500 and the marker is added after them, so the message sent is
  // longer than 1500.
  EXPECT_EQ(msgs[6].second, std::string(1500, 'x') + std::string(llm::kTruncationMarker));
  EXPECT_EQ(msgs[7].first, "user");
}

// With more than six candidates a first request lets the model choose pages by number, and a
// second one asks the question with just those pages.
TEST_F(AskTest, SevenCandidatesAreNarrowedByTheModelsChoice) {
  for (int i = 1; i <= 8; ++i) hit("p" + std::to_string(i) + ".md", "# P" + std::to_string(i) + "\nabout rust\n");
  // A hit whose file does not exist is placed between p3 and p4. If it took up a number, p8 would
  // be listed as 9 and the model's numbers would point at the wrong pages.
  hits_.insert(hits_.begin() + 3, SearchResult{(wiki_.path() / "gone.md").string(), "gone", "gone.md", "", 1.0f});
  // The reply names two valid numbers and one beyond the eight entries. 99 is dropped, and the
  // other two keep the model's order, so p2 comes before p1 in the prompt.
  serve_answers(server_, "2, 1, 99", {sse("ok"), "data: [DONE]\n\n"});
  ASSERT_TRUE(ask("rust"));
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[0], R"({"id":"s1","phase":")" + kSelectPhase + "\"}");
  EXPECT_EQ(events_[1], R"({"id":"s1","phase":")" + kAskPhase + "\"}");
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  auto select = sj::parse(reqs[0].body);
  ASSERT_TRUE(select);
  EXPECT_EQ(select->find("max_tokens")->as_uint(), 64u);
  // A catalogue entry holds the number, the relative path, a piece of body text and the headings;
  // the heading line is not repeated in the body text.
  EXPECT_NE(reqs[0].body.find("1. p1.md — about rust | 章节: P1"), std::string::npos);
  EXPECT_NE(reqs[0].body.find("8. p8.md"), std::string::npos) << "the unreadable hit is left out of the catalogue";
  const std::string user = messages_of(reqs[1].body).back().second;
  // The page text is compared without its final line break, which is trimmed before it enters the
  // prompt.
  EXPECT_EQ(user, llm::build_user_prompt("rust", {{"p2.md", "# P2\nabout rust"}, {"p1.md", "# P1\nabout rust"}}, std::nullopt));
}

// A failed selection costs the user nothing but the narrowing: the call goes on with the search
// order, cut to six pages, and the reason goes to stderr. Seven hits are the smallest number that
// shows both the selection round and the cut.
TEST_F(AskTest, FailedSelectionFallsBackToTheFirstSixCandidates) {
  for (int i = 1; i <= 7; ++i) hit("p" + std::to_string(i) + ".md", "rust " + std::to_string(i));
  serve_answers(server_, "", {"data: [DONE]\n\n"}, 500);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(ask("rust"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ask] stage-1 selection failed, falling back to BM25 order: HTTP 500 Internal Server Error"),
            std::string::npos)
      << err;
  // The selection request is also among the captured ones, so the question has to be picked out by
  // its stream flag.
  const std::string user = messages_of(streamed_body()).back().second;
  EXPECT_NE(user.find("### p6.md"), std::string::npos);
  EXPECT_EQ(user.find("### p7.md"), std::string::npos);
}

// Each page is 4 + 2996 = 3000 characters long. Four pages make 12000 and a fifth would make
// 15000, so p5 is left out although fewer than six pages were found.
TEST_F(AskTest, PagesAreTakenWhileTheBudgetHoldsRoomForAnother) {
  for (int i = 1; i <= 5; ++i) hit("p" + std::to_string(i) + ".md", "rust" + std::string(2996, 'a'));
  serve_answers(server_, "", {"data: [DONE]\n\n"});
  ASSERT_TRUE(ask("rust"));
  const std::string user = messages_of(streamed_body()).back().second;
  EXPECT_NE(user.find("### p4.md"), std::string::npos);
  EXPECT_EQ(user.find("### p5.md"), std::string::npos);
}

// With a target page, the references come from its links first and are then filled up with search
// hits, three in all.
TEST_F(AskTest, TargetPageWithOutlinksAndSearchHits) {
  // The links cover the cases to be sorted out: B twice, once in lower case with an alias, a page
  // that does not exist, the target itself, and C, which lies in another folder and is found by
  // name alone.
  const std::string target = page("notes/Target.md", "# T\nsee [[B]] and [[b|again]], [[Missing]], [[Target]], [[C]]\n![[x.png]]");
  page("B.md", "bee");
  page("dir/C.md", "sea");
  hit("D.md", "dee");
  // The target also turns up as a search hit and must be skipped there, or its text would be sent
  // twice.
  hits_.push_back({target, "Target", "notes/Target.md", "", 1.0f});
  hit("E.md", "eee");
  request_.target = target;
  serve_answers(server_, "", {"data: [DONE]\n\n"});
  ASSERT_TRUE(ask("问题"));
  const auto msgs = messages_of(streamed_body());
  EXPECT_NE(msgs[0].second.find("优先基于目标文档回答"), std::string::npos);
  // The image embed and the line break before it are gone from the target's text, while the page
  // links stay as written.
  const llm::ContextDoc doc{"notes/Target.md", "# T\nsee [[B]] and [[b|again]], [[Missing]], [[Target]], [[C]]"};
  // B and C come from the links and D from the search. That fills the three places, so E is left
  // out.
  EXPECT_EQ(msgs.back().second, llm::build_user_prompt("问题", {{"B.md", "bee"}, {"dir/C.md", "sea"}, {"D.md", "dee"}}, doc));
  // The target's title is put in front of the question, which steers the search towards the page's
  // subject.
  EXPECT_EQ(queries_, std::vector<std::string>{"Target 问题"});
}

// A target of 9011 characters uses up most of the room. A still goes in, but after its 1600
// characters B is refused. B's text is a single character, so the room left decides here and not
// B's length.
TEST_F(AskTest, LongTargetLeavesRoomForOneReference) {
  const std::string target = page("T.md", "[[A]] [[B]]" + std::string(9000, 'x'));
  page("A.md", std::string(1600, 'a'));
  page("B.md", "b");
  request_.target = target;
  serve_answers(server_, "", {"data: [DONE]\n\n"});
  ASSERT_TRUE(ask("q"));
  const std::string user = messages_of(streamed_body()).back().second;
  EXPECT_NE(user.find("### A.md"), std::string::npos);
  EXPECT_EQ(user.find("### B.md"), std::string::npos);
  // The search is not even asked once the room is gone, so no query is recorded.
  EXPECT_TRUE(queries_.empty()) << "no room left for search hits";
}

// The target is read before the first phase event and before any request. The caller therefore
// gets the error as the result alone, with no event to undo.
TEST_F(AskTest, UnreadableTargetEndsTheCallWithoutEvents) {
  request_.target = (wiki_.path() / "missing.md").string();
  auto r = ask("q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(server_.requests().empty());
}

// The server cuts the connection after one piece. The three events are the phase, the delta
// already received and the error; no done event follows a failure.
TEST_F(AskTest, ProviderErrorDuringTheStreamKeepsDeltasThenSendsOneError) {
  server_.stream({sse("part")}, std::chrono::milliseconds(0), /*cut=*/true);
  auto r = ask("q");
  ASSERT_FALSE(r);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[1], R"({"delta":"part","id":"s1"})");
  // The event carries the same message as the returned error, so the window and the caller report
  // the same cause.
  EXPECT_EQ(events_[2], sj::write_compact(testing::object({{"error", sj::Value(r.error().message)}, {"id", sj::Value("s1")}})));
}

// The server sends one piece and then stalls, so the call has to end because the event cannot be
// delivered. The caller sees a cancelled request and not the emit function's own "no window" text.
TEST_F(AskTest, ClosedWindowCancelsTheStream) {
  server_.stall_after(sse("x"));
  window_closed_ = true;
  auto r = ask("q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the request was cancelled");
}

// An index that never becomes ready delays the question but does not block it. The pause given
// here just counts, so the hundred rounds take no real time.
TEST_F(AskTest, IndexNotReadyWaitsAHundredPausesThenGoesOn) {
  services_.index_ready = [] { return false; };
  serve_answers(server_, "", {"data: [DONE]\n\n"});
  ASSERT_TRUE(ask("q"));
  EXPECT_EQ(pauses_, 100);
}

TEST(ListWikiTitles, PageFilesWithTheirTitles) {
  TempDir wiki;
  // The names cover the filter: a page in a hidden folder counts, but a hidden file, an upper-case
  // extension and another file type do not.
  for (const char* rel : {"A Page.md", "sec/index.md", ".hidden/Deep.md", ".dot.md", "UP.MD", "x.txt"}) {
    std::filesystem::create_directories((wiki.path() / rel).parent_path());
    testing::write_file(wiki.path() / rel, "t");
  }
  // A folder whose name ends like a page must not be listed, so the extension alone is not enough.
  std::filesystem::create_directories(wiki.path() / "folder.md");
  std::vector<std::string> got;
  for (const auto& t : list_wiki_titles(wiki.path())) got.push_back(t.relative_path + "=" + t.title_lower);
  // Folder iteration has no guaranteed order, so the result is sorted before it is compared.
  std::sort(got.begin(), got.end());
  // Titles are lower-cased file names without the extension. An index page takes the name of its
  // folder, so sec/index.md becomes "sec".
  EXPECT_EQ(got, (std::vector<std::string>{".hidden/Deep.md=deep", "A Page.md=a page", "sec/index.md=sec"}));
}

// ---- Lint and provider test ------------------------------------------------------------

TEST(Lint, SendsEveryPageInOneAuditPrompt) {
  TempDir wiki;
  testing::write_file(wiki.path() / "a.md", "x");
  std::filesystem::create_directories(wiki.path() / "sub");
  testing::write_file(wiki.path() / "sub" / "b.md", "y");
  // Unlike the title list, the lint includes hidden page files; the extension must still be in
  // lower case.
  testing::write_file(wiki.path() / ".dot.md", "z");
  testing::write_file(wiki.path() / "C.MD", "no");
  // The byte 0xff cannot occur in UTF-8. Such a page is left out and does not make the whole lint
  // fail.
  testing::write_file(wiki.path() / "bad.md", "\xff");
  const std::string prompt = lint_prompt(wiki.path());
  // The check stops after the heading marks because the order of the pages is not fixed here.
  EXPECT_TRUE(prompt.starts_with("You are auditing a personal wiki for quality issues.\n\nWiki contents:\n---\n###"));
  // Each page block ends with two line breaks and the template adds a third, which gives the three
  // in front of the closing rule.
  EXPECT_TRUE(prompt.ends_with("\n\n\n---\n\nFind and report:\n1. Contradictions between pages\n2. Orphan pages (no incoming [[links]])\n"
                               "3. Missing cross-references (concepts mentioned but not linked)\n4. Stale or outdated claims\n\n"
                               "Format each issue as:\n- [TYPE] page.md: description\n\nOnly report actual issues, not suggestions."));
  for (const char* block : {"### a.md\nx\n\n", "### sub/b.md\ny\n\n", "### .dot.md\nz\n\n"}) {
    EXPECT_NE(prompt.find(block), std::string::npos) << block;
  }
  EXPECT_EQ(prompt.find("C.MD"), std::string::npos);
  EXPECT_EQ(prompt.find("bad.md"), std::string::npos);
  TempDir empty;
  // Without pages just the template's own line breaks remain between the two rules.
  EXPECT_NE(lint_prompt(empty.path()).find("---\n\n---"), std::string::npos);
}

TEST(Lint, RequestBodyAndReplies) {
  TempDir wiki;
  StandInProvider server;
  const llm::HttpClient client;
  // The built-in service's domain in the base URL does not add "thinking" to the lint.
  ProviderConfig openai{ProviderProtocol::OpenAi, server.origin() + "/emberline.ai/v1", "k", "m"};
  ProviderConfig anthropic{ProviderProtocol::Anthropic, server.base_url(), "k", "m"};
  server.answer(200, R"({"choices":[{"message":{"content":"- [Orphan] a.md: x"}}]})");
  EXPECT_EQ(run_lint(client, openai, wiki.path()).value_or("failed"), "- [Orphan] a.md: x");
  const auto req = server.requests().back();
  EXPECT_EQ(req.path, "/emberline.ai/v1/chat/completions");
  // The whole body is compared, so an extra field or a changed field order shows up. The prompt
  // passes through the JSON writer to get the same escaping as in the request.
  EXPECT_EQ(req.body, R"({"model":"m","messages":[{"role":"user","content":)" +
                          sj::write_compact(sj::Value(lint_prompt(wiki.path()))) + R"(}],"max_tokens":4096})");
  struct Case {
    const ProviderConfig& p;
    int status;
    std::string body, error;
  };
  // The wording of an error depends on the protocol. A reply with status 200 but an empty list is
  // an error too, so an empty report cannot be taken for a wiki without issues.
  const Case cases[] = {
      {openai, 500, "down", "LLM API error 500 Internal Server Error: down"},
      {anthropic, 429, "later", "Anthropic API error 429 Too Many Requests: later"},
      {openai, 200, R"({"choices":[]})", "Empty response from LLM"},
      {anthropic, 200, R"({"content":[]})", "Empty response from Anthropic"},
  };
  for (const auto& c : cases) {
    server.answer(c.status, c.body);
    auto r = run_lint(client, c.p, wiki.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(ProviderTest, TrimsAndCutsTheReplyAndTimesIt) {
  StandInProvider server;
  const llm::HttpClient client;
  ProviderConfig p{ProviderProtocol::Anthropic, server.base_url(), "k", "m"};
  server.on_post([](const httplib::Request&, httplib::Response& res) {
    // The delay gives the measured time a lower bound of 30 ms; no upper bound is checked because
    // it would depend on the machine's load.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    res.set_content(R"({"content":[{"text":"  OK \n"}]})", "application/json");
  });
  auto r = test_provider(client, p);
  ASSERT_TRUE(r) << r.error().message;
  // The spaces and the line break around the reply are trimmed.
  EXPECT_EQ(r->reply, "OK");
  EXPECT_GE(r->latency_ms, 30u);
  EXPECT_EQ(sj::parse(server.requests().back().body)->find("max_tokens")->as_uint(), 16u);
  EXPECT_NE(server.requests().back().body.find("请只回复两个字母: OK"), std::string::npos);
  server.answer(200, R"({"content":[{"text":")" + std::string(100, 'z') + "\"}]}");
  // A reply of 100 characters is cut to 80, with no marker added.
  EXPECT_EQ(test_provider(client, p)->reply, std::string(80, 'z'));
  server.answer(404, "nope");
  // The prefix is the plain HTTP status here, without the provider wording that the lint puts in
  // front.
  EXPECT_EQ(test_provider(client, p).error().message, "HTTP 404 Not Found: nope");
  EXPECT_EQ(sj::write_compact(to_json({1999, "OK"})), R"({"latency_ms":1999,"reply":"OK"})");
}

// ---- Through the dispatcher ----------------------------------------------------------

class LlmCommands : public ::testing::Test {
 protected:
  // Writes a settings file with a single provider "p". The wiki path goes through the JSON writer
  // because it may need escaping; the name and the URL are inserted as they are. It must run
  // before the command, which reads the file.
  void settings(const std::string& active, const std::string& base_url) {
    const std::string json = R"({"active_provider":")" + active + R"(","wiki_dir":)" +
                             sj::write_compact(sj::Value(wiki_.path().string())) +
                             R"(,"providers":{"p":{"protocol":"openai","base_url":")" + base_url +
                             R"(","api_key":"sk-1","model":"m"}}})";
    std::filesystem::create_directories(home_.settings_file().parent_path());
    testing::write_file(home_.settings_file(), json);
  }
  testing::ConfigHome home_;
  TempDir wiki_;
  StandInProvider server_;
};

TEST_F(LlmCommands, QueryWithoutActiveProviderFailsWithoutEvents) {
  // The active name does not match the one provider in the file, which the settings reader
  // accepts; the command is what reports it.
  settings("missing", server_.base_url());
  auto app = std::make_shared<testing::RecordingAppHandle>();
  EXPECT_EQ(testing::invoke("llm_query",
                            testing::object({{"question", sj::Value("q")}, {"streamId", sj::Value("s")},
                                             {"history", sj::Value::array()}, {"wikiDir", sj::Value(wiki_.path().string())}}),
                            app),
            "err:Active provider not configured");
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(testing::invoke("llm_lint", testing::object({{"wikiDir", sj::Value(wiki_.path().string())}})),
            "err:Active provider not configured");
}

// The real command waits about ten seconds for an index that this build never makes ready,
// so both questions run at once.
TEST_F(LlmCommands, QueryStreamsTokenEventsForAPageInsideTheWikiOnly) {
  settings("p", server_.base_url());
  testing::write_file(wiki_.path() / "Page.md", "# Page\ntext");
  server_.stream({sse("答"), "data: [DONE]\n\n"});
  TempDir elsewhere;
  testing::write_file(elsewhere.path() / "secret.md", "s");
  // The target path is escaped by the JSON writer, while the id is inserted raw and must stay a
  // plain word.
  auto args = [&](const std::string& id, const std::string& target) {
    return "{\"question\":\"q\",\"streamId\":\"" + id + "\",\"history\":[],\"targetDocument\":" +
           sj::write_compact(sj::Value(target)) + ",\"wikiDir\":" + sj::write_compact(sj::Value(wiki_.path().string())) +
           "}";
  };
  std::shared_ptr<testing::RecordingReply> inside, outside;
  auto call_in = testing::make_call("llm_query", args("in", (wiki_.path() / "Page.md").string()), &inside);
  auto call_out = testing::make_call("llm_query", args("out", (elsewhere.path() / "secret.md").string()), &outside);
  auto app = std::make_shared<testing::RecordingAppHandle>();
  // Both calls share one app handle, so an event sent for the refused question would show up in
  // the list compared below.
  call_in.app = app;
  call_out.app = app;
  ASSERT_TRUE(invoke_handler(call_in));
  ASSERT_TRUE(invoke_handler(call_out));
  // The limit of 30 seconds leaves room for the wait of about ten seconds for the index.
  ASSERT_TRUE(inside->wait(30000)) << inside->error();
  // A successful query returns null, as the answer itself travels in the events.
  EXPECT_TRUE(inside->value().is_null());
  ASSERT_FALSE(outside->wait(30000));
  EXPECT_EQ(outside->error(), "path is outside the wiki folder: " + (elsewhere.path() / "secret.md").string());
  std::vector<std::string> events;
  for (const auto& e : app->events()) events.push_back(e.name + " " + sj::write_compact(e.payload));
  EXPECT_EQ(events, (std::vector<std::string>{"llm-token {\"id\":\"in\",\"phase\":\"" + kAskPhase + "\"}",
                                              "llm-token {\"delta\":\"答\",\"id\":\"in\"}",
                                              "llm-token {\"done\":true,\"id\":\"in\"}"}));
  // One request for two questions shows that the outside page was refused before anything was sent
  // to the provider.
  ASSERT_EQ(server_.requests().size(), 1u);
  // The target appears under its path relative to the wiki, not under the full path given in the
  // call.
  EXPECT_TRUE(messages_of(server_.requests()[0].body).back().second.starts_with("## 目标文档：Page.md\n# Page\ntext\n"));
}

TEST_F(LlmCommands, LintRunsOnTheActiveProviderInsideTheWikiOnly) {
  settings("p", server_.base_url());
  testing::write_file(wiki_.path() / "a.md", "x");
  server_.answer(200, R"({"choices":[{"message":{"content":"report"}}]})");
  // The report comes back as a JSON string, hence the quotes inside the "ok:" text.
  EXPECT_EQ(testing::invoke("llm_lint", testing::object({{"wikiDir", sj::Value(wiki_.path().string())}})), "ok:\"report\"");
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk-1");
  TempDir elsewhere;
  const std::string r = testing::invoke("llm_lint", testing::object({{"wikiDir", sj::Value(elsewhere.path().string())}}));
  EXPECT_EQ(r, "err:path is outside the wiki folder: " + elsewhere.path().string());
  // The count is still one after the second call, so the folder was checked before the provider
  // was contacted.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// No settings file is written here: address, key and model all come from the argument, so a
// provider can be tried before it is saved.
TEST_F(LlmCommands, ProviderTestUsesTheProviderGiven) {
  server_.answer(200, R"({"choices":[{"message":{"content":"OK"}}]})");
  const auto provider = testing::object({{"protocol", sj::Value("openai")}, {"base_url", sj::Value(server_.base_url())},
                                         {"api_key", sj::Value("sk-t")}, {"model", sj::Value("m")}});
  const std::string r = testing::invoke("llm_test_provider", testing::object({{"provider", provider}}));
  // The measured time differs from run to run, so only the text on either side of it is compared.
  EXPECT_TRUE(r.starts_with("ok:{\"latency_ms\":")) << r;
  EXPECT_TRUE(r.ends_with(",\"reply\":\"OK\"}")) << r;
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk-t");
}

}  // namespace
}  // namespace fw::commands
