/*
 * Splits dotted JSON paths into segments and joins segments into one flat path.
 * json_path_column_name does both in turn: it pushes the field name and then each unescaped
 * segment on a JsonPathWriter. The writer keeps a stack of start offsets beside the text, so each
 * pop undoes the latest push.
 */
#include "teralith/schema/json_path.hpp"

#include <algorithm>

namespace teralith {

std::vector<std::string> split_json_path(std::string_view path) {
  std::vector<std::string> segments;
  std::string current;
  bool escaped = false;
  for (const char c : path) {
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '.') {
      segments.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before the next segment.
      current.clear();
    } else if (c == '\\') {
      escaped = true;
    } else {
      current.push_back(c);
    }
  }
  // Runs even for an empty path, so the result has at least one segment, and find_field in the
  // schema relies on that for front().
  segments.push_back(std::move(current));
  return segments;
}

void JsonPathWriter::push(std::string_view segment) {
  const size_t start = path_.size();
  // Taken before the separator is added, so that pop removes the separator along with the segment.
  starts_.push_back(start);
  if (starts_.size() > 1) path_.push_back(kJsonPathSegmentSep);
  const size_t appended = path_.size();
  path_.append(segment);
  if (expand_dots_) std::replace(path_.begin() + static_cast<std::ptrdiff_t>(appended), path_.end(), '.', kJsonPathSegmentSep);
}

void JsonPathWriter::pop() {
  if (starts_.empty()) return;
  path_.resize(starts_.back());
  starts_.pop_back();
}

void JsonPathWriter::clear() {
  path_.clear();
  starts_.clear();
}

std::string json_path_column_name(std::string_view field_name, std::string_view path, bool expand_dots) {
  JsonPathWriter writer;
  writer.push(field_name);
  // Set only after the field name went in, so dots in the field name stay as they are and only the
  // path segments are expanded.
  writer.set_expand_dots(expand_dots);
  for (const std::string& segment : split_json_path(path)) writer.push(segment);
  return writer.as_str();
}

}  // namespace teralith
