/*
 * Sends one JSON POST through libcurl and passes the answer on as it arrives. post_json checks the
 * request first, so a refused one opens no connection, and then makes a Transfer for that single
 * request. While curl_easy_perform blocks, its callbacks update the Transfer's clock and flags;
 * one that wants to stop records the reason in stop_ and returns an abort value. finish looks at
 * stop_ before curl's own result, because curl only knows that a callback aborted.
 */
#include "llm/http_transport.hpp"

#include <curl/curl.h>

#include <algorithm>

namespace fw::llm {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies of error answers are shown to the user; a misbehaving server must not fill memory.
constexpr size_t kMaxErrorBody = 1 << 20;

// The free function is a template argument, so the owning pointers below carry no extra data and
// release their handle on every return path.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Easy = std::unique_ptr<CURL, Deleter<CURL, curl_easy_cleanup>>;
using Url = std::unique_ptr<CURLU, Deleter<CURLU, curl_url_cleanup>>;
using Headers = std::unique_ptr<curl_slist, Deleter<curl_slist, curl_slist_free_all>>;

// Uses seconds only where nothing is lost: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The explicit length 3 is needed because the set itself contains a NUL, at which a plain literal
// would end.
bool has_control_break(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos; }

// libcurl allocates the text, so it is copied and released with curl_free. A part that cannot be
// read comes back empty, and check_request refuses an empty scheme.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// The checks made before anything is sent.
Result<void> check_request(const HttpRequest& request) {
  Url url(curl_url());
  if (!url) return fail("out of memory");
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
  if (rc != CURLUE_OK) return fail("invalid provider URL \"" + request.url + "\": " + curl_url_strerror(rc));
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    return fail("unsupported URL scheme \"" + scheme + "\": only http and https are allowed");
  }
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  if (scheme == "http" && !request.key.empty() && !is_loopback(host)) {
    return fail("refusing to send the API key over plain http to " + host + "; use an https:// address");
  }
  for (const auto& [name, value] : request.headers) {
    if (has_control_break(value)) return fail("invalid value for the header " + name);
  }
  return {};
}

// The state of one request, shared by run and the callbacks, which receive it as `self`. Nothing
// resets the flags, so an object serves a single run; the two function references must outlive it.
class Transfer {
 public:
  Transfer(const HttpClient& client, const BodyChunk& on_chunk, const Cancelled& cancelled)
      : timeouts_(client.timeouts()), on_chunk_(on_chunk), cancelled_(cancelled), last_(Clock::now()) {}

  Result<HttpOutcome> run(const HttpRequest& request);

 private:
  // Why a callback ended the transfer. Done counts as success, None leaves the verdict to curl's
  // result code, and the rest become errors.
  enum class Stop { None, Done, Cancelled, NoAnswer, Idle };

  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  size_t write(std::string_view chunk);
  int progress(curl_off_t sent);
  Result<HttpOutcome> finish(CURLcode rc, const char* detail);

  Timeouts timeouts_;
  const BodyChunk& on_chunk_;
  const Cancelled& cancelled_;
  CURL* easy_ = nullptr;
  Clock::time_point last_;
  curl_off_t sent_ = 0;    // request bytes sent so far
  bool answered_ = false;  // a byte of the response has arrived
  Stop stop_ = Stop::None;
  HttpOutcome outcome_;
};

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->write(std::string_view(data, size * count));
}

// A header line already counts as the first byte of the answer: from here on the idle time-out
// applies instead of first_byte. Any return value other than the full size would make curl abort.
size_t Transfer::on_header(char*, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  t->answered_ = true;
  t->last_ = Clock::now();
  return size * count;
}

int Transfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  return static_cast<Transfer*>(self)->progress(sent);
}

size_t Transfer::write(std::string_view chunk) {
  answered_ = true;
  last_ = Clock::now();
  // The headers precede the body, so curl knows the status by now. It decides whether the body
  // goes to the caller or into error_body.
  if (outcome_.status == 0) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &outcome_.status);
  if (!is_success(outcome_.status)) {
    // With 1,048,000 bytes stored, 576 more fit; once full, nothing is added. The min keeps the
    // unsigned subtraction from wrapping. The chunk is still reported as fully taken, so curl
    // reads on and the status reaches the caller.
    const size_t room = kMaxErrorBody - std::min(kMaxErrorBody, outcome_.error_body.size());
    outcome_.error_body.append(chunk.substr(0, room));
    return chunk.size();
  }
  if (cancelled_ && cancelled_()) {
    stop_ = Stop::Cancelled;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!on_chunk_(chunk)) {
    stop_ = Stop::Done;
    return CURL_WRITEFUNC_ERROR;
  }
  return chunk.size();
}

// curl calls this about once a second even when no data moves, which is what makes cancelling and
// the time-outs work on a silent connection; a non-zero return aborts. With the default first_byte
// of 300 s and an upload that ends at 20 s, NoAnswer comes at the first call after 320 s.
int Transfer::progress(curl_off_t sent) {
  // A large request body (the lint sends the whole wiki) may take a while to go out; the
  // wait for the answer starts when the server has it.
  if (sent != sent_) {
    sent_ = sent;
    last_ = Clock::now();
  }
  if (cancelled_ && cancelled_()) {
    stop_ = Stop::Cancelled;
    return 1;
  }
  const auto quiet = Clock::now() - last_;
  if (!answered_ && quiet > timeouts_.first_byte) {
    stop_ = Stop::NoAnswer;
    return 1;
  }
  if (answered_ && quiet > timeouts_.idle) {
    stop_ = Stop::Idle;
    return 1;
  }
  return 0;
}

Result<HttpOutcome> Transfer::run(const HttpRequest& request) {
  Easy easy(curl_easy_init());
  if (!easy) return fail("could not start an HTTP request");
  easy_ = easy.get();
  Headers headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  // curl would otherwise wait for a "100 Continue" before sending a large body.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  for (const auto& [name, value] : request.headers) {
    // release comes before reset because append returns the same list head: reset on a pointer it
    // still owned would free the list just extended.
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which a program with several threads cannot
  // tolerate.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers.get());
  // curl does not copy the body, so request.body must stay unchanged until perform returns.
  // Without the explicit size, curl would measure it with strlen and stop at a NUL.
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // curl calls the progress function only when this option is 0; without it the first-byte and
  // idle time-outs would not run.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  last_ = Clock::now();
  const CURLcode rc = curl_easy_perform(easy_);
  return finish(rc, detail);
}

Result<HttpOutcome> Transfer::finish(CURLcode rc, const char* detail) {
  switch (stop_) {
    case Stop::Done: return std::move(outcome_);
    case Stop::Cancelled: return fail("the request was cancelled");
    case Stop::NoAnswer: return fail("the provider did not answer within " + seconds_text(timeouts_.first_byte));
    case Stop::Idle: return fail("the answer stalled: nothing arrived for " + seconds_text(timeouts_.idle));
    case Stop::None: break;
  }
  if (rc != CURLE_OK) {
    std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(rc);
    return fail((answered_ ? "error reading the provider's answer: " : "error sending request to the provider: ") +
                text);
  }
  // Asked again here because an answer without a body, such as a 204, never enters write and would
  // leave the status at 0.
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &outcome_.status);
  return std::move(outcome_);
}

}  // namespace

HttpClient::HttpClient(Timeouts timeouts) : timeouts_(timeouts) {
  // Once per process, before any handle exists; the static below makes it thread-safe.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

std::shared_ptr<const HttpClient> http_client() {
  static const auto client = std::make_shared<const HttpClient>();
  return client;
}

Result<HttpOutcome> post_json(const HttpClient& client, const HttpRequest& request, const BodyChunk& on_chunk,
                              const Cancelled& cancelled) {
  if (auto ok = check_request(request); !ok) return std::unexpected(ok.error());
  Transfer transfer(client, on_chunk, cancelled);
  return transfer.run(request);
}

}  // namespace fw::llm
