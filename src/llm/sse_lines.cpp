#include "llm/sse_lines.hpp"

#include <teralith_common/utf8.hpp>

#include "base/unicode_text.hpp"

namespace fw::llm {

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto d = teralith::utf8::decode(bytes, i);
    if (d.code_point == teralith::utf8::kInvalid) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

bool SseLineReader::next_line(std::string& line) {
  const size_t lf = buffer_.find('\n', start_);
  if (lf == std::string::npos) {
    // Drop what was consumed only now, so a chunk holding many lines is not shifted per line.
    buffer_.erase(0, start_);
    start_ = 0;
    return false;
  }
  const std::string decoded = decode_lossy(std::string_view(buffer_).substr(start_, lf - start_));
  line.assign(unicode::trim_white_space(decoded));
  start_ = lf + 1;
  return true;
}

bool data_payload(std::string_view line, std::string_view& payload) {
  constexpr std::string_view kPrefix = "data: ";
  if (line.size() < kPrefix.size() || !line.starts_with(kPrefix)) return false;
  payload = line.substr(kPrefix.size());
  return true;
}

}  // namespace fw::llm
