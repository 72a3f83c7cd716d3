/*
 * Answers a page search as a JSON array in the order of the hits; no hits give an empty array.
 */
#include "fs/file_commands.hpp"
#include "fs/search.hpp"

namespace fw::fs {

Result<Json> search_pages(const std::string& dir, const std::string& query) {
  auto hits = search::grep_wiki(dir, query);
  if (!hits) return std::unexpected(hits.error());
  Json out = Json::array();
  for (const auto& h : *hits) out.push(search::to_json(h));
  return out;
}

}  // namespace fw::fs
