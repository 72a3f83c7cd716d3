#pragma once

// Writing document stores into memory and opening them again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "teralith/store/store_reader.hpp"
#include "teralith/store/store_writer.hpp"

namespace teralith::testing {

using StoreBytes = std::vector<uint8_t>;

// A writer whose output lands in `out` (the store body: no component-file footer).
inline StoreWriter memory_store_writer(StoreBytes& out, Compressor compressor, uint64_t block_size,
                                       bool thread = false) {
  auto w = StoreWriter::create(std::make_unique<common::BufWriter>(std::make_unique<common::VecWriter>(out)),
                               compressor, block_size, thread);
  EXPECT_TRUE(w);
  return std::move(*w);
}

// A store of the given raw documents.
inline StoreBytes write_store(const std::vector<std::string>& docs, Compressor compressor, uint64_t block_size,
                              bool thread = false) {
  StoreBytes out;
  StoreWriter w = memory_store_writer(out, compressor, block_size, thread);
  for (const auto& d : docs) {
    EXPECT_TRUE(w.store_bytes(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size())));
  }
  auto closed = std::move(w).close();
  EXPECT_TRUE(closed) << closed.error().message();
  return out;
}

inline StoreReader open_store(const StoreBytes& bytes, size_t cache = 100) {
  auto r = StoreReader::open(common::FileSlice(bytes), cache);
  EXPECT_TRUE(r) << r.error().message();
  return std::move(*r);
}

inline std::string as_text(const heldbytes::HeldBytes& b) { return std::string(b.as_string_view()); }

}  // namespace teralith::testing
