// CountingWriter: passes bytes to an inner writer and counts how many it accepted, so
// that the writers of a file know at which offset they are.
//
// After a failed `write_all` the count includes the part that was written. Terminating
// it terminates the inner writer when that is a terminating writer, else flushes it.
//
// Thread safety: used by one thread at a time.

#pragma once

#include <cstdint>
#include <memory>

#include "teralith_common/write.hpp"

namespace teralith::common {

class CountingWriter final : public TerminatingWrite {
 public:
  explicit CountingWriter(std::unique_ptr<Write> inner) : inner_(std::move(inner)) {}

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return inner_->flush(); }
  IoResult<void> terminate_ref() override;

  uint64_t written_bytes() const { return written_bytes_; }
  Write& inner() { return *inner_; }
  // Gives the inner writer back (the counting writer must not be used afterwards).
  std::unique_ptr<Write> finish() { return std::move(inner_); }

 private:
  std::unique_ptr<Write> inner_;
  uint64_t written_bytes_ = 0;
};

}  // namespace teralith::common
