#include "llm/sse_lines.hpp"

#include "base/text_file.hpp"
#include "base/unicode_text.hpp"

namespace fw::llm {

bool SseLineReader::next_line(std::string& line) {
  const size_t lf = buffer_.find('\n', start_);
  if (lf == std::string::npos) {
    // Drop what was consumed only now, so a chunk holding many lines is not shifted per line.
    buffer_.erase(0, start_);
    start_ = 0;
    return false;
  }
  const std::string decoded = to_lossy_utf8(std::string_view(buffer_).substr(start_, lf - start_));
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
