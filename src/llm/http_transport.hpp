// One POST request to a model provider over libcurl, with the rules every outgoing request
// of the assistant follows:
//   - only http: and https: URLs;
//   - a non-empty key never goes over plain http: except to a loopback address;
//   - no header value holding CR, LF or NUL;
//   - redirects are not followed, so a key never reaches a host it was not meant for (a
//     3xx answer is reported like any other non-success status);
//   - a connect time-out, a time-out for the first byte of the answer and an idle time-out
//     while the body streams in;
//   - the caller may cancel at any time.
//
// Thread safety: HttpClient is immutable after construction and shared by all calls; each
// request uses its own connection handle.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace fw::llm {

struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  // From the last request byte sent to the first byte of the response: a one-shot lint of
  // a large wiki is answered only when the model has written its whole report.
  std::chrono::milliseconds first_byte{300'000};
  // Between two pieces of a response body already under way.
  std::chrono::milliseconds idle{120'000};
};

class HttpClient {
 public:
  explicit HttpClient(Timeouts timeouts = {});
  const Timeouts& timeouts() const { return timeouts_; }

 private:
  Timeouts timeouts_;
};

// The process-wide client, made on first use (thread-safely) and never replaced.
std::shared_ptr<const HttpClient> http_client();

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
  std::string body;                                          // JSON text
  std::string key;  // the credential carried in `headers`, for the plain-http rule
};

// Called with each piece of a successful (2xx) body, in order. Returning false stops
// reading: the request then ends successfully.
using BodyChunk = std::function<bool(std::string_view chunk)>;
// Asked now and then while the request runs; true aborts it.
using Cancelled = std::function<bool()>;

struct HttpOutcome {
  long status = 0;
  std::string error_body;  // the body of a non-2xx answer
};

// Sends `request` as a POST of JSON. A request that could not be made, sent or read to its
// end fails with a message; a non-2xx status is not a failure here.
Result<HttpOutcome> post_json(const HttpClient& client, const HttpRequest& request, const BodyChunk& on_chunk,
                              const Cancelled& cancelled = {});

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace fw::llm
