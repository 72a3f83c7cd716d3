/*
 * Reads the earlier turns of a conversation from parsed JSON into HistoryMessage values.
 * read_history keeps the order of the array and stops at the first bad element, so the caller gets
 * the whole history or an error, never a part.
 */
#include "llm/history_message.hpp"

#include <array>

#include <teralith_common/try.hpp>

namespace fw::llm {

namespace sj = strict_json;

std::expected<HistoryMessage, sj::Error> read_history_message(const sj::Value& v) {
  static constexpr std::array<sj::Field, 2> kFields = {{{"role"}, {"content"}}};
  HistoryMessage m;
  FW_TRY(sj::read_record(v, "struct HistoryMessage", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                         [&](size_t i, const sj::Value& f) -> std::expected<void, sj::Error> {
                           // `i` is the position in kFields, so reordering that table would swap
                           // role and content. The role's text is not checked here.
                           auto s = FW_TRY(sj::read_string(f));
                           (i == 0 ? m.role : m.content) = std::move(s);
                           return {};
                         }));
  return m;
}

std::expected<std::vector<HistoryMessage>, sj::Error> read_history(const sj::Value& v) {
  if (!v.is_array()) return std::unexpected(sj::invalid_type(v, "a sequence"));
  std::vector<HistoryMessage> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto message = FW_TRY(read_history_message(item));
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace fw::llm
