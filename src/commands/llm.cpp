// The assistant's commands: questions about the wiki, the wiki lint and the provider test.
#include "commands/llm.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>
#include <utility>

#include <teralith_common/try.hpp>
#include <utf8/utf8.hpp>

#include "base/text_file.hpp"
#include "base/unicode_text.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/search/page_walk.hpp"
#include "fs/wiki_scope.hpp"
#include "llm/operations.hpp"
#include "llm/prompts.hpp"

namespace fw::commands {

namespace sj = strict_json;
using config::ProviderConfig;
using config::ProviderProtocol;
using llm::ContextDoc;

namespace {

// Counted in characters, not bytes, over the target page and its references or over the chosen
// pages. The question, the history and the system prompt are not counted against it.
constexpr size_t kContextBudget = 12'000;
constexpr size_t kTargetChars = 9'000;
// With a target of 9,000 characters two full references fit, since 9,000 + 1,500 + 1,500 is
// exactly 12,000; a third is refused. A target of 7,500 or less leaves room for all three.
constexpr size_t kReferenceChars = 1'500;
constexpr size_t kMaxReferences = 3;
constexpr size_t kOutlinksExamined = 8;
// Four full pages fill the budget: before the fourth the check is 9,000 + 3,000, which is not
// above 12,000, and a fifth would make 15,000.
constexpr size_t kPageChars = 3'000;
constexpr size_t kHitsRead = 24;
// Must stay above kFallbackPages: narrow_down takes the first six candidates without checking the
// size again, relying on there being at least seven.
constexpr size_t kSelectFrom = 7;
constexpr size_t kFallbackPages = 6;
constexpr size_t kMaxPicks = 5;
constexpr size_t kCatalogChars = 80;
constexpr size_t kHistoryKept = 6;
constexpr size_t kHistoryChars = 1'500;
// With the 100 ms pause of live_services this makes about ten seconds.
constexpr int kReadinessPauses = 100;

// The "llm-token" events of one answer. Keys go in ascending byte order. When no window can
// receive them any more, nobody is waiting for the answer, so its request is cancelled.
class TokenEvents {
 public:
  // Keeps references only, so the id and the services must outlive this object; in run_query both
  // belong to the caller.
  TokenEvents(const std::string& id, const QueryServices& services) : id_(id), services_(services) {}

  void phase(std::string_view text) { send(with_id_after("phase", text)); }
  void delta(std::string_view text) { send(with_id_before("delta", sj::Value(text))); }
  void done() { send(with_id_before("done", sj::Value(true))); }
  void error(std::string_view text) { send(with_id_before("error", sj::Value(text))); }
  // Relaxed order is enough because the flag stands alone: no other data is published through it.
  bool gone() const { return gone_.load(std::memory_order_relaxed); }

 private:
  // For keys that sort before "id": "delta", "done" and "error". "phase" sorts after it and goes
  // through with_id_after.
  sj::Value with_id_before(std::string_view key, sj::Value v) const {
    sj::Value o = sj::Value::object();
    o.set(std::string(key), std::move(v));
    o.set("id", sj::Value(id_));
    return o;
  }
  sj::Value with_id_after(std::string_view key, std::string_view text) const {
    sj::Value o = sj::Value::object();
    o.set("id", sj::Value(id_));
    o.set(std::string(key), sj::Value(text));
    return o;
  }
  // A failure to send is otherwise ignored: the run goes on.
  void send(const sj::Value& payload) {
    // The flag is never cleared, so one failed send is enough to cancel the answer, even if a
    // later one would succeed.
    if (!services_.emit(payload)) gone_.store(true, std::memory_order_relaxed);
  }

  const std::string& id_;
  const QueryServices& services_;
  std::atomic<bool> gone_{false};
};

// Splits at Unicode white space, not just ASCII. Runs of it and white space at either end give no
// empty pieces: " a  b " becomes "a" and "b".
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (unicode::is_white_space(unicode::next_code_point(text, i))) {
      if (!piece.empty()) out.push_back(std::exchange(piece, {}));
    } else {
      // Copies the bytes that the decoder has just stepped over instead of encoding the code point
      // again, so the text stays byte for byte as it was.
      piece.append(text.substr(start, i - start));
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

// A path that cannot be made relative to the wiki folder is shown whole.
std::string label_for(std::string_view path, std::string_view wiki_dir) {
  return fs::path_text::relative_to(path, wiki_dir).value_or(std::string(path));
}

// A failed search counts as one without hits, so the question is still answered, with less
// context.
std::vector<fs::search::SearchResult> search_or_nothing(const QueryServices& s, const std::string& wiki,
                                                        const std::string& query) {
  auto hits = s.search(wiki, query);
  return hits ? std::move(*hits) : std::vector<fs::search::SearchResult>{};
}

// Cleaning comes before cutting, so the limit is spent on text the model will really see.
std::string prepared(const std::string& text, size_t max_chars) {
  return llm::truncate_chars(llm::clean_wiki_content(text), max_chars);
}

// References of a target page: pages it links to, then pages the search finds.
class References {
 public:
  explicit References(size_t total) : total_(total) {}
  // Asks for the room of a full reference before the page is read, so a short page may be refused
  // although it would have fitted, but a full one does not overrun the budget.
  bool has_room() const { return pages_.size() < kMaxReferences && total_ + kReferenceChars <= kContextBudget; }
  // Marks the path seen; false when it was seen before.
  bool first_visit(const std::string& path) { return seen_.insert(path).second; }
  // An unreadable page is skipped and uses up neither a place nor any budget, though its path
  // stays marked as seen.
  void add(const std::string& path, const std::string& label) {
    auto text = fs::reader::read_file(path);
    if (!text) return;
    pages_.push_back({label, prepared(*text, kReferenceChars)});
    total_ += utf8::count_chars(pages_.back().text);
  }
  std::vector<ContextDoc>& pages() { return pages_; }

 private:
  // Characters so far, starting with those of the target page.
  size_t total_;
  std::unordered_set<std::string> seen_;
  std::vector<ContextDoc> pages_;
};

// The links come from the prepared text of the target, so one that was cleaned away or lies beyond
// the cut is not followed.
void add_outlinked(References& refs, const ContextDoc& target, const std::string& wiki_dir) {
  const std::vector<std::string> links = llm::extract_outlinks(target.text);
  if (links.empty()) return;
  // Walks the whole wiki folder, which is why a page without links returns before this.
  const std::vector<TitleEntry> titles = list_wiki_titles(wiki_dir);
  // The limit counts links looked at, not pages added: if none of the first eight matches a title,
  // the ninth is not tried.
  for (size_t i = 0; i < links.size() && i < kOutlinksExamined && refs.has_room(); ++i) {
    const std::string wanted = llm::lower_case(links[i]);
    // Both sides went through llm::lower_case, so case does not matter. When several pages share a
    // title, the first one the walk met wins.
    auto it = std::find_if(titles.begin(), titles.end(), [&](const TitleEntry& t) { return t.title_lower == wanted; });
    // The end check must stay first, as first_visit reads through the iterator.
    if (it == titles.end() || !refs.first_visit(it->path)) continue;
    refs.add(it->path, it->relative_path);
  }
}

Result<std::string> prompt_with_target(const QueryRequest& r, const std::string& target, const QueryServices& s) {
  // The located path is used for reading only; the label, the search query and the seen mark use
  // the path as the request gave it. Unlike an unreadable reference, an unreadable target fails
  // the whole question.
  const auto file = FW_TRY(s.locate(target));
  const std::string text = FW_TRY(fs::reader::read_file(file));
  const ContextDoc doc{label_for(target, r.wiki_dir), prepared(text, kTargetChars)};
  References refs(utf8::count_chars(doc.text));
  // Keeps the target from being added as a reference to itself when it links to itself or the
  // search finds it.
  refs.first_visit(target);
  add_outlinked(refs, doc, r.wiki_dir);
  // Linked pages go first; the search only fills the places they left.
  if (refs.has_room()) {
    const std::string query = fs::reader::display_name_for(target) + " " + llm::extract_search_keywords(r.question);
    for (const auto& hit : search_or_nothing(s, r.wiki_dir, query)) {
      if (!refs.has_room()) break;
      if (refs.first_visit(hit.path)) refs.add(hit.path, hit.relative_path);
    }
  }
  return llm::build_user_prompt(r.question, refs.pages(), doc);
}

// Keeps the order of the hits and the full cleaned text, since the relevant sections are chosen
// later. Unreadable pages are dropped but still count towards the 24.
std::vector<ContextDoc> read_candidates(const std::vector<fs::search::SearchResult>& hits) {
  std::vector<ContextDoc> out;
  for (size_t i = 0; i < hits.size() && i < kHitsRead; ++i) {
    auto text = fs::reader::read_file(hits[i].path);
    if (text) out.push_back({hits[i].relative_path, llm::clean_wiki_content(*text)});
  }
  return out;
}

// Lets the model pick the candidates worth reading; the first six when it names none.
std::vector<ContextDoc> narrow_down(const QueryRequest& r, std::vector<ContextDoc> candidates,
                                    const ProviderConfig& provider, const QueryServices& s, TokenEvents& events) {
  // Up to six candidates are all kept, without spending a model request on choosing among them.
  if (candidates.size() < kSelectFrom) return candidates;
  events.phase("正在筛选相关文档…");
  std::vector<llm::CatalogEntry> catalogue;
  for (const auto& c : candidates) catalogue.push_back({c.label, llm::summarize_for_catalog(c.text, kCatalogChars)});
  std::vector<size_t> picks;
  auto reply = llm::chat_once(*s.client, provider, llm::build_select_prompt(r.question, catalogue), 64);
  if (!reply) {
    // Not fatal: picks stays empty and the fallback below takes over.
    std::fprintf(stderr, "[ask] stage-1 selection failed, falling back to BM25 order: %s\n",
                 reply.error().message.c_str());
  } else {
    picks = llm::parse_selection(*reply, candidates.size(), kMaxPicks);
  }
  std::vector<ContextDoc> chosen;
  // Follows the order of the picks. Each candidate is moved out, so this counts on indexes that
  // are in range and do not repeat.
  for (size_t i : picks) chosen.push_back(std::move(candidates[i]));
  // Nothing was moved if chosen is empty, so the candidates are still whole, and the check at the
  // top guarantees more than the six taken here.
  if (chosen.empty()) chosen.assign(candidates.begin(), candidates.begin() + kFallbackPages);
  return chosen;
}

// With no hits the page list stays empty and the prompt is still built; the system prompt tells
// the model to say so when the pages lack the answer.
std::string prompt_without_target(const QueryRequest& r, const ProviderConfig& provider, const QueryServices& s,
                                  TokenEvents& events) {
  const std::string keywords = llm::extract_search_keywords(r.question);
  const std::vector<std::string> terms = split_white_space(keywords);
  const auto chosen = narrow_down(r, read_candidates(search_or_nothing(s, r.wiki_dir, keywords)), provider, s, events);
  std::vector<ContextDoc> pages;
  size_t total = 0;
  for (const auto& c : chosen) {
    // The first page is taken in any case; later ones need room for a full 3,000 characters,
    // whatever their real length.
    if (!pages.empty() && total + kPageChars > kContextBudget) break;
    pages.push_back({c.label, llm::select_relevant_sections(c.text, terms, kPageChars)});
    total += utf8::count_chars(pages.back().text);
  }
  return llm::build_user_prompt(r.question, pages, std::nullopt);
}

std::string system_prompt(bool with_target) {
  return std::string("你是 Ferrowood 的问答助手，基于用户的个人 wiki 内容回答问题。\n") +
         (with_target ? "用户正在阅读一篇特定文档并提问。优先基于目标文档回答，可引用相关参考作补充。"
                      : "回答只依据提供的 wiki 页面内容。如果信息不在提供的页面中，请直接说明。") +
         "\n用 [[页面名]] 格式引用来源。\n使用 Markdown 排版（标题、列表、加粗、表格），中文回答，清晰简洁。";
}

// Loads the settings anew on each call, so a changed provider applies from the next command on.
Result<ProviderConfig> active_provider() {
  const auto settings = FW_TRY(config::load_settings(config::default_credential_store()));
  auto it = settings.providers.find(settings.active_provider);
  if (it == settings.providers.end()) return fail("Active provider not configured");
  return it->second;
}

// A folder or page named by the page must lie inside the wiki folder of the settings.
Result<std::filesystem::path> inside_wiki(const std::string& path) { return fs::confine_to_wiki(path); }

QueryServices live_services(const std::shared_ptr<AppHandle>& app) {
  QueryServices s;
  s.index_ready = fs::search::index_ready;
  s.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  s.search = fs::search::grep_wiki;
  // Without an app handle the send counts as a success; a failure would mark the answer as gone
  // and cancel it.
  s.emit = [app](const sj::Value& payload) { return app ? app->emit("llm-token", payload) : Result<void>{}; };
  s.locate = inside_wiki;
  s.client = llm::http_client();
  return s;
}

std::string page_block(const std::string& label, const std::string& text) { return "### " + label + "\n" + text + "\n\n"; }

std::string lint_body(const ProviderConfig& provider, const std::string& prompt) {
  sj::Value message = sj::Value::object();
  message.set("role", sj::Value("user"));
  message.set("content", sj::Value(prompt));
  sj::Value body = sj::Value::object();
  body.set("model", sj::Value(provider.model));
  body.set("messages", sj::Value::array());
  // Reaches the array through the last member, so it must directly follow the set of "messages";
  // another key set in between would receive the push instead.
  body.members().back().value.push(std::move(message));
  body.set("max_tokens", sj::Value::uint(4096));
  return sj::write_compact(body);
}

}  // namespace

// Errors before the model request starts, such as a refused folder or an unreadable target, are
// only returned. A failure while streaming is both sent as an event and returned.
Result<void> run_query(const QueryRequest& r, const ProviderConfig& provider, const QueryServices& s) {
  // The first full index build may still be running; answers come out better after it, but
  // a question never waits more than about ten seconds for it.
  for (int i = 0; i < kReadinessPauses && !s.index_ready(); ++i) s.pause();
  // Checked before anything in the folder is read. Only the refusal matters here: the steps below
  // go on using the path as given.
  FW_TRY(s.locate(r.wiki_dir));
  TokenEvents events(r.stream_id, s);
  std::string prompt;
  if (r.target) {
    prompt = FW_TRY(prompt_with_target(r, *r.target, s));
  } else {
    prompt = prompt_without_target(r, provider, s, events);
  }
  // The earlier messages come first and the prompt with its context is added last, as the user
  // turn to be answered.
  std::vector<llm::ChatMessage> messages = recent_history(r.history, kHistoryKept);
  messages.push_back({"user", std::move(prompt)});
  events.phase("正在生成回答…");
  // The last callback is how a closed window stops the request: a failed delta sets the flag that
  // it reports.
  auto streamed = llm::stream_chat(
      *s.client, provider, system_prompt(r.target.has_value()), messages,
      [&](std::string_view text) { events.delta(text); }, [&] { return events.gone(); });
  if (!streamed) {
    events.error(streamed.error().message);
    return streamed;
  }
  events.done();
  return {};
}

std::vector<TitleEntry> list_wiki_titles(const std::filesystem::path& wiki_dir) {
  std::vector<TitleEntry> out;
  fs::disk::walk(wiki_dir, [&](const fs::disk::WalkEntry& e) {
    if (!fs::search::is_page_name(e.name)) return;
    std::error_code ec;
    // The overload with an error code does not throw; an entry that cannot be examined is skipped
    // like a folder.
    if (!std::filesystem::is_regular_file(e.path, ec)) return;
    TitleEntry t;
    t.path = to_lossy_utf8(e.path.native());
    t.relative_path = to_lossy_utf8(e.relative);
    // Lowered by the same function that add_outlinked uses on links, which is what makes its plain
    // comparison work.
    t.title_lower = llm::lower_case(fs::reader::display_name_for(t.path));
    out.push_back(std::move(t));
  });
  return out;
}

std::vector<llm::ChatMessage> recent_history(const std::vector<llm::HistoryMessage>& history, size_t keep) {
  std::vector<llm::ChatMessage> out;
  // The test keeps the unsigned subtraction from wrapping. With ten messages and `keep` at 6 it
  // starts at index 4; with three it starts at 0.
  const size_t from = history.size() > keep ? history.size() - keep : 0;
  for (size_t i = from; i < history.size(); ++i) {
    out.push_back({history[i].role, llm::truncate_chars(history[i].content, kHistoryChars)});
  }
  return out;
}

// Pages go in whole, with no character budget as in run_query. Unreadable pages and paths that are
// not valid UTF-8 are left out without an error.
std::string lint_prompt(const std::filesystem::path& wiki_dir) {
  std::string pages;
  fs::disk::walk(wiki_dir, [&](const fs::disk::WalkEntry& e) {
    if (!fs::path_text::has_md_extension(e.name) || !is_valid_utf8(e.path.native())) return;
    auto text = fs::reader::read_file(e.path);
    if (text) pages += page_block(to_lossy_utf8(e.relative), *text);
  });
  return "You are auditing a personal wiki for quality issues.\n\nWiki contents:\n---\n" + pages +
         "\n---\n\nFind and report:\n1. Contradictions between pages\n2. Orphan pages (no incoming [[links]])\n"
         "3. Missing cross-references (concepts mentioned but not linked)\n4. Stale or outdated claims\n\n"
         "Format each issue as:\n- [TYPE] page.md: description\n\nOnly report actual issues, not suggestions.";
}

// Does not check the folder itself; llm_lint does that before calling.
Result<std::string> run_lint(const llm::HttpClient& client, const ProviderConfig& provider,
                             const std::filesystem::path& wiki_dir) {
  const std::string_view empty = provider.protocol == ProviderProtocol::OpenAi ? "Empty response from LLM"
                                                                               : "Empty response from Anthropic";
  return llm::post_once(client, provider, lint_body(provider, lint_prompt(wiki_dir)),
                        {llm::api_error_prefix(provider.protocol), empty});
}

Result<ProviderTestResult> test_provider(const llm::HttpClient& client, const ProviderConfig& provider) {
  // A steady clock, so a change of the system time during the request cannot distort the latency.
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = FW_TRY(llm::chat_once(client, provider, "请只回复两个字母: OK", 16));
  // Taken before the reply is trimmed, so only the request is timed. A failed request has already
  // returned by now and reports no latency.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string_view trimmed = unicode::trim_white_space(reply);
  // The trimmed text is a view into `reply`, so it is copied into a string before `reply` goes
  // away.
  return ProviderTestResult{
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
      std::string(unicode::cut(trimmed, 80, trimmed.size()))};
}

sj::Value to_json(const ProviderTestResult& r) {
  sj::Value o = sj::Value::object();
  o.set("latency_ms", sj::Value::uint(r.latency_ms));
  o.set("reply", sj::Value(r.reply));
  return o;
}

namespace {

// The answer travels only in the "llm-token" events; the command's own result is null. All
// arguments are decoded before the settings are loaded, so a bad argument is reported first.
Result<Json> llm_query(const Args& a, const std::shared_ptr<AppHandle>& app) {
  QueryRequest r;
  r.question = FW_TRY(a.text("question"));
  r.stream_id = FW_TRY(a.text("streamId"));
  r.history = FW_TRY(a.history("history"));
  r.target = FW_TRY(a.optional_text("targetDocument"));
  r.wiki_dir = FW_TRY(a.text("wikiDir"));
  const ProviderConfig provider = FW_TRY(active_provider());
  FW_TRY(run_query(r, provider, live_services(app)));
  return Json::null();
}

Result<Json> llm_lint(const Args& a, const std::shared_ptr<AppHandle>&) {
  const std::string wiki_dir = FW_TRY(a.text("wikiDir"));
  const ProviderConfig provider = FW_TRY(active_provider());
  // Must precede run_lint, which walks the folder and sends its pages to the provider.
  FW_TRY(inside_wiki(wiki_dir));
  std::string report = FW_TRY(run_lint(*llm::http_client(), provider, wiki_dir));
  return Json(std::move(report));
}

// Tests the provider passed in the arguments, not the active one, so values can be tried before
// they are stored.
Result<Json> llm_test_provider(const Args& a, const std::shared_ptr<AppHandle>&) {
  const ProviderConfig provider = FW_TRY(a.provider("provider"));
  const ProviderTestResult result = FW_TRY(test_provider(*llm::http_client(), provider));
  return to_json(result);
}

// These wait on the network, and a question may also wait for the index, so they run as tasks
// rather than in Sync mode.
constexpr Command kCommands[] = {
    {"llm_query", Mode::Task, llm_query},
    {"llm_lint", Mode::Task, llm_lint},
    {"llm_test_provider", Mode::Task, llm_test_provider},
};

}  // namespace

CommandTable llm_commands() { return kCommands; }

}  // namespace fw::commands
