/*
 * Maps names to text analyzers behind a reader-writer lock. default_manager fills a new registry
 * with four ready-made pipelines; later registrations take the lock exclusively, while lookups
 * share it and hand out copies.
 */
#include "teralith/tokenizer/tokenizer_manager.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "teralith/tokenizer/lower_caser.hpp"
#include "teralith/tokenizer/raw_tokenizer.hpp"
#include "teralith/tokenizer/remove_long.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"
#include "teralith/tokenizer/stemmer.hpp"
#include "teralith/tokenizer/whitespace_tokenizer.hpp"

namespace teralith {

struct TokenizerManager::Registry {
  mutable std::shared_mutex mutex;
  // The transparent comparator lets get() search by string_view without building a std::string.
  std::map<std::string, TextAnalyzer, std::less<>> analyzers;
};

// A manager always has a registry from construction on, so the other methods use it without a null
// check.
TokenizerManager::TokenizerManager() : registry_(std::make_shared<Registry>()) {}

TokenizerManager TokenizerManager::default_manager() {
  TokenizerManager manager;
  manager.register_analyzer("raw", RawTokenizer{});
  manager.register_analyzer("default", TextAnalyzer::builder(SimpleTokenizer{})
                                           .filter(RemoveLongFilter::limit(40))
                                           .filter(LowerCaser{})
                                           .build());
  // Snowball stemmers expect lower-case input, so the stemmer is added after LowerCaser. Otherwise
  // this matches "default".
  manager.register_analyzer("en_stem", TextAnalyzer::builder(SimpleTokenizer{})
                                           .filter(RemoveLongFilter::limit(40))
                                           .filter(LowerCaser{})
                                           .filter(Stemmer(Language::English))
                                           .build());
  manager.register_analyzer("whitespace", WhitespaceTokenizer{});
  return manager;
}

void TokenizerManager::register_analyzer(std::string name, TextAnalyzer analyzer) {
  std::unique_lock lock(registry_->mutex);
  // Registering a name again replaces its analyzer.
  registry_->analyzers.insert_or_assign(std::move(name), std::move(analyzer));
}

std::optional<TextAnalyzer> TokenizerManager::get(std::string_view name) const {
  std::shared_lock lock(registry_->mutex);
  const auto it = registry_->analyzers.find(name);
  if (it == registry_->analyzers.end()) return std::nullopt;
  // The copy is made before the lock is released, so a concurrent replacement cannot change the
  // entry halfway through.
  return it->second;
}

}  // namespace teralith
