// Helpers of the columnar tests: a model of random columns of every type and cardinality,
// recording it into a writer, and checking a reader against it.

#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "teralith_columnar/columnar/reader.hpp"
#include "teralith_columnar/columnar/writer.hpp"

namespace teralith::columnar::testing {

struct ModelColumn {
  std::string name;
  ColumnType type;
  // Per document: the expected u64 codes (numerical, bool, date), addresses, or bytes.
  std::vector<std::vector<uint64_t>> codes;
  std::vector<std::vector<U128>> ips;
  std::vector<std::vector<std::string>> texts;
};
using ModelColumns = std::vector<ModelColumn>;

std::vector<uint8_t> write_columnar(ColumnarWriter& writer, uint32_t num_rows);
// The one column named `name` of a file.
DynamicColumn open_single(const std::vector<uint8_t>& bytes, const std::string& name);

ModelColumns random_model(std::mt19937_64& rng, uint32_t num_rows);
void record_model(const ModelColumns& model, ColumnarWriter& writer);
void expect_reader_matches(const ColumnarReader& reader, const ModelColumns& model, uint32_t num_rows);
// Reads every column of possibly damaged bytes; must never crash.
void read_everything(const std::vector<uint8_t>& bytes);

}  // namespace teralith::columnar::testing
