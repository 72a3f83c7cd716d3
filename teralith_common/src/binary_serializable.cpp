/*
 * Splits a length-prefixed run of bytes off the front of a span; failure leaves the span unmoved,
 * as parsing uses a copy.
 */
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {

IoResult<std::span<const uint8_t>> read_length_prefixed(std::span<const uint8_t>& data) {
  std::span<const uint8_t> rest = data;
  auto len = FW_TRY(VInt::deserialize(rest));
  if (len > rest.size()) return std::unexpected(unexpected_eof());
  data = rest.subspan(len);
  return rest.first(len);
}

}  // namespace teralith::common
