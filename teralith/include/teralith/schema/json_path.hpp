// Paths inside JSON fields.
//
// Path text: segments separated by '.'; a backslash makes the next character part of the
// segment (so a key holding a dot is written "a\.b"), and is itself dropped.
// Encoded path: the segments' bytes joined by 0x01. With expand-dots on, every '.' inside
// an appended segment becomes 0x01 too, so an escaped dot splits the path as well.
//
// Thread safety: functions are pure; a JsonPathWriter is used by one thread at a time.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace teralith {

inline constexpr char kJsonPathSegmentSep = '\x01';
inline constexpr char kJsonEndOfPath = '\0';

// The segments of a path text; never empty ("" gives one empty segment, "a." gives "a"
// and ""). A trailing backslash is dropped.
std::vector<std::string> split_json_path(std::string_view path);

class JsonPathWriter {
 public:
  JsonPathWriter() = default;

  void set_expand_dots(bool on) { expand_dots_ = on; }
  // Appends 0x01 (unless this is the first segment) and the segment.
  void push(std::string_view segment);
  // Cuts the path back to where the last pushed segment began. REQUIRES: a segment to pop.
  void pop();
  void clear();

  const std::string& as_str() const { return path_; }

 private:
  std::string path_;
  std::vector<size_t> starts_;
  bool expand_dots_ = false;
};

// The fast-field column of a path under a field: the field name (its dots never
// expanded), then 0x01 and each segment of the path text (expand-dots applied).
std::string json_path_column_name(std::string_view field_name, std::string_view path, bool expand_dots);

}  // namespace teralith
