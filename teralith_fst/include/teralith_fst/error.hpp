// Errors of the FST component.
//
// `raw::Error` is what reading or building the transducer bytes can go wrong with; its
// display texts are part of the engine's messages. `Error` is the component's error: a
// raw error, or the I/O error of the sink an FST is written to; it shows the inner
// error's text unchanged.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "teralith_common/io_error.hpp"

namespace teralith::fst {

namespace raw {

class Error {
 public:
  enum class Kind : uint8_t {
    // The bytes carry an API version this reader does not know.
    Version,
    // The bytes are too short, or their root address is inconsistent with their length.
    Format,
    // A node inside the bytes does not decode within the buffer (found while reading).
    Corrupt,
    // The builder was given the same key twice, or a key below the previous one.
    DuplicateKey,
    OutOfOrder,
  };

  static Error version(uint64_t expected, uint64_t got);
  static Error format();
  static Error corrupt(uint64_t address);
  static Error duplicate_key(std::span<const uint8_t> key);
  static Error out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got);

  Kind kind() const { return kind_; }
  uint64_t expected_version() const { return a_; }
  uint64_t got_version() const { return b_; }
  uint64_t address() const { return a_; }
  // The duplicate key, or the new key of an out-of-order insertion.
  const std::vector<uint8_t>& key() const { return key_; }
  const std::vector<uint8_t>& previous_key() const { return previous_; }

  // The display text; the debug form is the same text.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> previous_;
};

}  // namespace raw

// A key as the error texts show it: as text when it is valid UTF-8, otherwise as the
// list of its byte values ("[255, 0]").
std::string format_key(std::span<const uint8_t> key);

class Error {
 public:
  Error(raw::Error e) : repr_(std::move(e)) {}
  Error(common::IoError e) : repr_(std::move(e)) {}

  const raw::Error* raw() const { return std::get_if<raw::Error>(&repr_); }
  const common::IoError* io() const { return std::get_if<common::IoError>(&repr_); }

  // The inner error's text.
  std::string display() const;
  // "Fst(<raw text>)" or "Io(<I/O error debug form>)".
  std::string debug() const;

 private:
  std::variant<raw::Error, common::IoError> repr_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace teralith::fst
