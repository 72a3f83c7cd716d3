#include "teralith_common/binary_serializable.hpp"

namespace teralith::common {

IoResult<std::span<const uint8_t>> read_length_prefixed(std::span<const uint8_t>& data) {
  std::span<const uint8_t> rest = data;
  auto len = VInt::deserialize(rest);
  if (!len) return std::unexpected(len.error());
  if (*len > rest.size()) return std::unexpected(unexpected_eof());
  data = rest.subspan(*len);
  return rest.first(*len);
}

}  // namespace teralith::common
