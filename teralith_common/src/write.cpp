/*
 * Holds the retry loop behind write_all and the writers that append to a vector, buffer in front
 * of another writer, or count accepted bytes. BufWriter collects small writes and passes them on
 * when the next one does not fit or on a flush. Terminating it flushes, ends the inner writer and
 * then drops it, so nothing may be written afterwards.
 */
#include "teralith_common/write.hpp"

#include <algorithm>

#include "teralith_common/counting_writer.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {

IoResult<void> Write::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = write(bytes);
    if (!written) {
      if (written.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    // Without this, a writer that accepts nothing would keep the loop running forever.
    if (*written == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(std::min(*written, bytes.size()));
  }
  return {};
}

IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer) {
  auto result = writer->terminate_ref();
  // Destroys the writer before the result is returned, so its destructor has finished by then.
  writer.reset();
  return result;
}

IoResult<size_t> VecWriter::write(std::span<const uint8_t> bytes) {
  target_->insert(target_->end(), bytes.begin(), bytes.end());
  return bytes.size();
}

BufWriter::BufWriter(std::unique_ptr<TerminatingWrite> inner, size_t capacity)
    : inner_(std::move(inner)), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

BufWriter::~BufWriter() {
  // A destructor cannot report the error, so callers who need it must flush or terminate first.
  // inner_ is null after into_inner or a finished terminate_ref.
  if (inner_) (void)flush_buffer();
}

IoResult<void> BufWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  // Whatever the inner writer took is gone from the buffer even if a later write fails.
  size_t done = 0;
  IoResult<void> result;
  while (done < buffer_.size()) {
    auto written = inner_->write(std::span<const uint8_t>(buffer_).subspan(done));
    if (!written) {
      if (written.error().kind() == IoErrorKind::Interrupted) continue;
      result = std::unexpected(written.error());
      break;
    }
    if (*written == 0) {
      result = std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
      break;
    }
    done += *written;
  }
  // If 4 of 10 bytes were accepted before a failure, the other 6 stay, and the next flush starts
  // with them.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
  return result;
}

IoResult<size_t> BufWriter::write(std::span<const uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    FW_TRY(flush_buffer());
  }
  // The buffer is empty here, because anything in it would have pushed the sum over capacity_.
  // Writing directly thus keeps the byte order; the count may be short.
  if (bytes.size() >= capacity_) return inner_->write(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return bytes.size();
}

IoResult<void> BufWriter::flush() {
  FW_TRY(flush_buffer());
  return inner_->flush();
}

IoResult<std::unique_ptr<TerminatingWrite>> BufWriter::into_inner() {
  FW_TRY(flush_buffer());
  return std::move(inner_);
}

IoResult<void> BufWriter::terminate_ref() {
  FW_TRY(flush());
  auto result = inner_->terminate_ref();
  inner_.reset();
  return result;
}

IoResult<size_t> CountingWriter::write(std::span<const uint8_t> bytes) {
  auto written = inner_->write(bytes);
  // Counts what the inner writer accepted, which may be less than was offered.
  if (written) written_bytes_ += *written;
  return written;
}

IoResult<void> CountingWriter::terminate_ref() {
  // An inner writer that cannot be terminated is only flushed.
  if (auto* terminating = dynamic_cast<TerminatingWrite*>(inner_.get())) return terminating->terminate_ref();
  return inner_->flush();
}

}  // namespace teralith::common
