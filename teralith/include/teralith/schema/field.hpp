// Field: a field's number in its schema (the position of its entry). Terms, documents and
// index files name fields by number, never by name.
//
// Thread safety: a plain value.

#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace teralith {

class Field {
 public:
  constexpr explicit Field(uint32_t id) : id_(id) {}
  constexpr uint32_t field_id() const { return id_; }
  // "Field(3)".
  std::string debug() const { return "Field(" + std::to_string(id_) + ")"; }
  friend constexpr auto operator<=>(Field, Field) = default;

 private:
  uint32_t id_;
};

}  // namespace teralith
