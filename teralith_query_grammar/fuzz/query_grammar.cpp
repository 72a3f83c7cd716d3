// Reads arbitrary bytes as a query (query text comes straight from users): any outcome
// but a crash, a stack overflow or a hang is fine. A tree that is produced must also
// survive copying, comparison and hashing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "teralith_query_grammar/query_grammar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = teralith::query_grammar::parse_query(text);
  if (!tree) {
    (void)tree.error().message();
    return 0;
  }
  const teralith::query_grammar::UserInputAst copy = *tree;
  if (!(copy == *tree)) __builtin_trap();
  (void)teralith::query_grammar::hash_value(copy);
  (void)teralith::query_grammar::simplify_tree(copy);
  return 0;
}
