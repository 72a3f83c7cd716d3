/*
 * Gives cheap views of a byte range within a shared file handle. Slicing builds a new range over
 * the same handle and reads nothing; bytes are fetched when one of the read methods is called. The
 * slicing methods all end in checked_sub, which checks relative offsets and turns them into
 * absolute ones. The reads add the slice's own start in the same way before they call the handle.
 * Broken bounds stop the program through panic, while read failures come back in the IoResult.
 */
#include "teralith_common/file_slice.hpp"

#include <cstdio>

#include "heldbytes/panic.hpp"

namespace teralith::common {
namespace {

// The future is already fulfilled when it is returned, so get() does not wait. Its shared state
// outlives the local promise.
std::future<IoResult<heldbytes::HeldBytes>> ready(IoResult<heldbytes::HeldBytes> value) {
  std::promise<IoResult<heldbytes::HeldBytes>> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

// The largest 64-bit value has 20 decimal digits, so 24 bytes hold it with the terminator.
std::string number(uint64_t v, bool hex) {
  char buf[24];
  std::snprintf(buf, sizeof buf, hex ? "%llx" : "%llu", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// This version runs the whole read on the calling thread before it returns.
std::future<IoResult<heldbytes::HeldBytes>> FileHandle::read_bytes_async(ByteRange range) const {
  return ready(read_bytes(range));
}

IoResult<heldbytes::HeldBytes> HeldBytesFile::read_bytes(ByteRange range) const { return bytes_.slice(range.start, range.end); }

FileSlice::FileSlice() : FileSlice(heldbytes::HeldBytes::empty()) {}

// The length is taken from handle_, because the parameter has been moved from by then. handle_
// must therefore be initialised before range_.
FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle)
    : handle_(std::move(handle)), range_{0, handle_->len()} {}

FileSlice::FileSlice(heldbytes::HeldBytes bytes) : FileSlice(std::make_shared<const HeldBytesFile>(std::move(bytes))) {}

FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle, ByteRange range)
    : handle_(std::move(handle)), range_(range) {
  if (range_.start > range_.end) heldbytes::panic("assertion failed: end >= start");
  if (range_.end > handle_->len()) heldbytes::panic("assertion failed: end <= orig_range.end");
}

// A missing `from` means 0 and a missing `to` means the end of this slice. On a slice covering
// 3..7, the request 1..3 gives 4..6.
FileSlice FileSlice::checked_sub(std::optional<uint64_t> from, std::optional<uint64_t> to) const {
  // Compared as relative offsets, so that huge requests cannot wrap around.
  const uint64_t rel_from = from.value_or(0);
  if (rel_from > num_bytes()) heldbytes::panic("assertion failed: start <= orig_range.end");
  const uint64_t rel_to = to.value_or(num_bytes());
  if (rel_to < rel_from) heldbytes::panic("assertion failed: end >= start");
  if (rel_to > num_bytes()) heldbytes::panic("assertion failed: end <= orig_range.end");
  FileSlice out = *this;
  // Neither sum can overflow, since both offsets are at most num_bytes() and so the results stay
  // within range_.end.
  out.range_ = {range_.start + rel_from, range_.start + rel_to};
  return out;
}

FileSlice FileSlice::slice(ByteRange relative) const { return checked_sub(relative.start, relative.end); }
FileSlice FileSlice::slice_from(uint64_t from) const { return checked_sub(from, std::nullopt); }
FileSlice FileSlice::slice_to(uint64_t to) const { return checked_sub(std::nullopt, to); }

std::pair<FileSlice, FileSlice> FileSlice::split(uint64_t mid) const {
  if (mid > num_bytes()) heldbytes::panic("assertion failed: end <= orig_range.end");
  return {slice_to(mid), slice_from(mid)};
}

FileSlice FileSlice::slice_from_end(uint64_t n) const {
  // This must come before the subtraction, which is unsigned and would wrap. With 10 bytes, n = 3
  // starts the slice at 7, and n = 0 gives an empty slice at the end.
  if (n > num_bytes()) heldbytes::panic("assertion failed: start <= orig_range.end");
  return slice_from(num_bytes() - n);
}

std::pair<FileSlice, FileSlice> FileSlice::split_from_end(uint64_t n) const {
  if (n > num_bytes()) heldbytes::panic("assertion failed: start <= orig_range.end");
  return split(num_bytes() - n);
}

IoResult<heldbytes::HeldBytes> FileSlice::read_bytes() const { return handle_->read_bytes(range_); }

IoResult<heldbytes::HeldBytes> FileSlice::read_bytes_slice(ByteRange relative) const {
  if (relative.end > num_bytes()) {
    heldbytes::panic("end of requested range exceeds the fileslice length (" + std::to_string(relative.end) + " > " +
          std::to_string(num_bytes()) + ")");
  }
  return handle_->read_bytes({range_.start + relative.start, range_.start + relative.end});
}

std::future<IoResult<heldbytes::HeldBytes>> FileSlice::read_bytes_async(ByteRange relative) const {
  if (relative.end > num_bytes()) heldbytes::panic("`to` exceeds the fileslice length");
  return handle_->read_bytes_async({range_.start + relative.start, range_.start + relative.end});
}

std::string FileSlice::debug(bool hex) const {
  return "FileSlice(" + handle_->debug(hex) + ", " + number(range_.start, hex) + ".." + number(range_.end, hex) + ")";
}

}  // namespace teralith::common
