#include "llm/history_message.hpp"

#include <array>

namespace fw::llm {

namespace sj = strict_json;

std::expected<HistoryMessage, sj::Error> read_history_message(const sj::Value& v) {
  static constexpr std::array<sj::Field, 2> kFields = {{{"role"}, {"content"}}};
  HistoryMessage m;
  auto done = sj::read_record(v, "struct HistoryMessage", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                              [&](size_t i, const sj::Value& f) -> std::expected<void, sj::Error> {
                                auto s = sj::read_string(f);
                                if (!s) return std::unexpected(s.error());
                                (i == 0 ? m.role : m.content) = std::move(*s);
                                return {};
                              });
  if (!done) return std::unexpected(done.error());
  return m;
}

std::expected<std::vector<HistoryMessage>, sj::Error> read_history(const sj::Value& v) {
  if (!v.is_array()) return std::unexpected(sj::invalid_type(v, "a sequence"));
  std::vector<HistoryMessage> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto m = read_history_message(item);
    if (!m) return std::unexpected(m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace fw::llm
