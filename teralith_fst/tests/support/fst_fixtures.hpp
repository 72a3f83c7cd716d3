/*
 * Builds an FST from keys and values in memory and reopens it, so that a test gets from a map of
 * strings to a readable Fst by passing the result of build to open_fst.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "teralith_fst/builder.hpp"
#include "teralith_fst/fst.hpp"

namespace teralith::fst::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Least significant byte first on any host: 0x0102 gives 02 01 and then six zero bytes.
inline Bytes u64le(uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// Builds the FST of `entries` (in increasing key order) in memory.
inline Bytes build(const std::vector<std::pair<Bytes, uint64_t>>& entries) {
  Bytes out;
  auto builder = FstBuilder::create(std::make_unique<common::VecWriter>(out));
  EXPECT_TRUE(builder.has_value());
  for (const auto& [k, v] : entries) {
    auto r = builder->insert(k, v);
    EXPECT_TRUE(r.has_value()) << r.error().display();
  }
  auto done = builder->finish();
  EXPECT_TRUE(done.has_value());
  return out;
}

// The map yields its keys in ascending byte order, which is the order the vector overload needs.
inline Bytes build(const std::map<std::string, uint64_t>& entries) {
  std::vector<std::pair<Bytes, uint64_t>> v;
  for (const auto& [k, o] : entries) v.emplace_back(bytes_of(k), o);
  return build(v);
}

inline Fst open_fst(Bytes bytes) {
  auto fst = Fst::open(std::move(bytes));
  EXPECT_TRUE(fst.has_value()) << fst.error().display();
  return std::move(*fst);
}

}  // namespace teralith::fst::testing
