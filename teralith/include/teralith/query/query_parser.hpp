// QueryParser: the text a user types into a Query over one index's schema.
//
// Three stages: the query language (teralith_query_grammar) reads the text into a syntax
// tree; every leaf is resolved against the schema (its field found, or the default
// fields taken; its value turned into typed terms, text values through the field's
// analyzer, so one word may give one term, a phrase or nothing); the resolved tree is
// tidied and turned into term, phrase, boolean, range, set, regex and fuzzy queries.
//
// Errors: only the first error collected is returned, and never a partial query. Within
// one word, the errors of some default fields are forgiven when another field gave a
// term; errors of ranges and sets never are.
//
// Thread safety: parse_query reads the parser and changes nothing; one parser may serve
// any number of threads once configured.

#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teralith/schema/field.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"

namespace teralith {

class Index;
class Query;

class QueryParseError {
 public:
  enum class Kind : uint8_t {
    Syntax,               // text(): the whole query text
    Unsupported,          // text(): the message
    UnknownField,         // text(): the field name (or "field.path")
    NotAnInteger,         // text(): "empty", "invalid digit", "too large" or "too small"
    NotBase64,            // text(): the decoding error
    NotAFloat,            // text(): the number error
    NotABool,
    AllNegative,
    NoDefaultFields,
    NotIndexed,           // text(): the field name
    NoPositions,          // text(): the field name
    PrefixNeedsTwoTerms,  // text(): the phrase; second(): the tokenizer name
    MissingTokenizer,     // text(): the tokenizer name; second(): the field name
    NotADate,             // text(): the date error
    NotAFacet,            // text(): the facet error
    NotAnIpAddress,       // text(): the address error
  };

  explicit QueryParseError(Kind kind, std::string text = {}, std::string second = {})
      : kind_(kind), text_(std::move(text)), second_(std::move(second)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& second() const { return second_; }
  // A readable text for logs; the program never shows it to users.
  std::string message() const;

  friend bool operator==(const QueryParseError&, const QueryParseError&) = default;

 private:
  Kind kind_;
  std::string text_;
  std::string second_;
};

// A field whose single-term words are matched approximately.
struct FuzzySetting {
  bool prefix = false;
  uint8_t distance = 0;
  bool transposition_cost_one = false;
};

class QueryParser {
 public:
  // Phrase queries the parser builds carry their slop and offsets; text is read by the
  // analyzers of `tokenizer_manager`, named in each field's indexing options.
  QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager)
      : schema_(std::move(schema)), default_fields_(std::move(default_fields)),
        tokenizer_manager_(std::move(tokenizer_manager)) {}
  // Over the index's schema and analyzer registry.
  static QueryParser for_index(const Index& index, std::vector<Field> default_fields);

  // Words written without an operator must match (AND) instead of may match (OR).
  void set_conjunction_by_default() { conjunction_by_default_ = true; }
  void set_field_boost(Field field, float boost) { boosts_[field] = boost; }
  void set_field_fuzzy(Field field, bool prefix, uint8_t distance, bool transposition_cost_one) {
    fuzzy_[field] = FuzzySetting{prefix, distance, transposition_cost_one};
  }
  void set_regexes_allowed(bool allowed) { regexes_allowed_ = allowed; }

  std::expected<std::unique_ptr<Query>, QueryParseError> parse_query(std::string_view text) const;

  // Read by the resolution steps.
  const Schema& schema() const { return schema_; }
  const std::vector<Field>& default_fields() const { return default_fields_; }
  const TokenizerManager& tokenizer_manager() const { return tokenizer_manager_; }
  const std::map<Field, float>& boosts() const { return boosts_; }
  const std::map<Field, FuzzySetting>& fuzzy() const { return fuzzy_; }
  bool conjunction_by_default() const { return conjunction_by_default_; }
  bool regexes_allowed() const { return regexes_allowed_; }

 private:
  Schema schema_;
  std::vector<Field> default_fields_;
  TokenizerManager tokenizer_manager_;
  std::map<Field, float> boosts_;
  std::map<Field, FuzzySetting> fuzzy_;
  bool conjunction_by_default_ = false;
  bool regexes_allowed_ = false;
};

}  // namespace teralith
