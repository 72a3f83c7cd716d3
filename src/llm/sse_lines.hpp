// Cutting a streamed response body into lines as its chunks arrive.
//
// Lines are cut at the byte level and decoded whole, so a character whose bytes arrive in
// two chunks is decoded intact. The buffer holds at most the unfinished part of one line.
//
// Thread safety: one reader per stream.
#pragma once

#include <string>
#include <string_view>

namespace fw::llm {

class SseLineReader {
 public:
  // Appends a chunk of the body.
  void feed(std::string_view chunk) { buffer_.append(chunk); }
  // The next complete line: decoded (invalid sequences become U+FFFD) and trimmed of white
  // space, which also drops a carriage return. False when no line feed is left.
  bool next_line(std::string& line);

 private:
  std::string buffer_;
  size_t start_ = 0;  // where the unread part of buffer_ begins
};

// The text after "data: " (exactly one space) of a trimmed line, or nothing for any other line.
bool data_payload(std::string_view line, std::string_view& payload);

}  // namespace fw::llm
