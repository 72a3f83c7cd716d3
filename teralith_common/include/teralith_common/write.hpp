// Byte writers: the `Write` interface through which every engine file is written, the
// `TerminatingWrite` interface of writers that must be finished explicitly, a buffered
// writer over a terminating writer, and a writer into a byte vector.
//
// A file is complete only once its writer has been terminated: the directory's file
// writer forces the bytes to stable storage then, the footer writer appends the footer.
// A writer released without `terminate` is only closed: a buffered writer still writes
// out its buffer (ignoring any error), but nothing is appended and nothing is synced.
//
// Thread safety: a writer is used by one thread at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "teralith_common/io_error.hpp"

namespace teralith::common {

class Write {
 public:
  virtual ~Write() = default;
  // Writes some prefix of `bytes` (possibly short) and says how many bytes it took.
  virtual IoResult<size_t> write(std::span<const uint8_t> bytes) = 0;
  virtual IoResult<void> flush() = 0;

  // Writes all of `bytes`: retries interrupted writes; a writer that takes 0 bytes of a
  // non-empty buffer fails with kind write zero, "failed to write whole buffer".
  IoResult<void> write_all(std::span<const uint8_t> bytes);
  IoResult<void> write_all(std::string_view text) {
    return write_all(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
};

class TerminatingWrite : public Write {
 public:
  // Finishes the file (see the header comment). REQUIRES: called at most once.
  virtual IoResult<void> terminate_ref() = 0;
};

// Finishes `writer` through `terminate_ref` and then releases it.
IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer);

// A writer appending to a byte vector (never fails). Terminating it does nothing.
class VecWriter final : public TerminatingWrite {
 public:
  VecWriter() = default;
  explicit VecWriter(std::vector<uint8_t>& target) : target_(&target) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override { return {}; }
  const std::vector<uint8_t>& bytes() const { return *target_; }
  std::vector<uint8_t> take() { return std::move(*target_); }

 private:
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* target_ = &own_;
};

// A writer that passes everything on to a writer owned elsewhere.
// REQUIRES: `inner` outlives this writer.
class BorrowedWriter final : public Write {
 public:
  explicit BorrowedWriter(Write& inner) : inner_(&inner) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override { return inner_->write(bytes); }
  IoResult<void> flush() override { return inner_->flush(); }

 private:
  Write* inner_;
};

// A buffered writer over a terminating writer. Terminating it writes out the buffer,
// flushes the inner writer and terminates it.
class BufWriter final : public TerminatingWrite {
 public:
  static constexpr size_t kDefaultCapacity = 8192;
  explicit BufWriter(std::unique_ptr<TerminatingWrite> inner, size_t capacity = kDefaultCapacity);
  // Writes out the buffer, ignoring any error (the file is incomplete anyway).
  ~BufWriter() override;
  BufWriter(const BufWriter&) = delete;
  BufWriter& operator=(const BufWriter&) = delete;

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override;
  IoResult<void> terminate_ref() override;

  TerminatingWrite& inner() { return *inner_; }
  // Writes out the buffer and gives the inner writer back. The BufWriter must not be used
  // afterwards.
  IoResult<std::unique_ptr<TerminatingWrite>> into_inner();

 private:
  IoResult<void> flush_buffer();
  std::unique_ptr<TerminatingWrite> inner_;
  std::vector<uint8_t> buffer_;
  size_t capacity_;
};

}  // namespace teralith::common
