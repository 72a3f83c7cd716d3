/*
 * Builds a schema from field entries and answers lookups by name, dotted path or field id.
 * SchemaBuilder keeps a list of entries and a map from name to Field. A field's id is its position
 * in the list, so the two must change together. build moves both into a shared Inner, which all
 * Schema lookups then read.
 */
#include "teralith/schema/schema.hpp"

#include "heldbytes/panic.hpp"
#include "teralith/schema/json_path.hpp"

namespace teralith {

std::optional<Field> SchemaBuilder::try_add_field(FieldEntry entry) {
  const Field field(static_cast<uint32_t>(entries_.size()));
  // The name goes into the map first: a repeated name fails here, before the list is touched, so
  // the builder stays as it was and no id is used up.
  if (!names_.emplace(entry.name(), field).second) return std::nullopt;
  entries_.push_back(std::move(entry));
  return field;
}

Field SchemaBuilder::add_field(FieldEntry entry) {
  // Copied now because the entry is moved away before the message may need its name.
  std::string name = entry.name();
  const auto field = try_add_field(std::move(entry));
  if (!field) heldbytes::panic("Field already exists in schema " + name);
  return *field;
}

Field SchemaBuilder::add_text_field(std::string name, TextOptions options) {
  return add_field(FieldEntry::new_text(std::move(name), std::move(options)));
}

// Callable only on an rvalue, because it moves the entries and names out of the builder.
Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::Inner>();
  inner->entries = std::move(entries_);
  inner->names = std::move(names_);
  return Schema(std::move(inner));
}

std::optional<Field> Schema::lookup(std::string_view name) const {
  const auto it = inner_->names.find(name);
  if (it == inner_->names.end()) return std::nullopt;
  return it->second;
}

std::expected<Field, TeralithError> Schema::get_field(std::string_view name) const {
  if (auto field = lookup(name)) return *field;
  return std::unexpected(TeralithError::field_not_found(std::string(name)));
}

// Finds the field whose name is the longest matching prefix of the path, and returns it with the
// remaining path. The remainder is a view into path, so path's text must outlive it, and its
// escapes are left in place.
std::optional<std::pair<Field, std::string_view>> Schema::find_field(std::string_view path) const {
  if (auto field = lookup(path)) return std::pair{*field, path.substr(path.size())};
  std::vector<size_t> dots;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      ++i;  // the escaped character never splits
    } else if (path[i] == '.') {
      dots.push_back(i);
    }
  }
  // Goes from the last dot back, so with fields "a" and "a.b" the path "a.b.c" gives "a.b" and the
  // rest "c".
  for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
    const std::string_view prefix = path.substr(0, *it);
    const std::string_view rest = path.substr(*it + 1);
    if (auto field = lookup(prefix)) return std::pair{*field, rest};
    // Tries the prefix again without escapes: for "a\.b.c" the prefix "a\.b" becomes the name
    // "a.b".
    const std::vector<std::string> segments = split_json_path(prefix);
    std::string joined = segments.front();
    for (size_t i = 1; i < segments.size(); ++i) joined.append(".").append(segments[i]);
    if (auto field = lookup(joined)) return std::pair{*field, rest};
  }
  return std::nullopt;
}

// A field id from another schema may be out of range here; that stops the program rather than
// returning an error.
const FieldEntry& Schema::get_field_entry(Field field) const {
  if (field.field_id() >= inner_->entries.size()) {
    heldbytes::panic("index out of bounds: the len is " + std::to_string(inner_->entries.size()) + " but the index is " +
                  std::to_string(field.field_id()));
  }
  return inner_->entries[field.field_id()];
}

bool operator==(const Schema& a, const Schema& b) {
  // Schemas that share one Inner are equal without comparing entries. The name map needs no
  // comparison, since it follows from the entries and their order.
  return a.inner_ == b.inner_ || a.inner_->entries == b.inner_->entries;
}

}  // namespace teralith
