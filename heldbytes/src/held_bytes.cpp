/*
 * Implements the shared byte view as an owner reference plus a pointer and a length. Cutting
 * operations copy the view and move only its bounds, so the storage lives until the last view of
 * any part is gone. Bounds are checked before any pointer moves, and split and rsplit both build
 * on slice.
 */
#include "heldbytes/held_bytes.hpp"

#include <algorithm>
#include <cstring>

namespace heldbytes {
namespace {

const std::shared_ptr<const void>& empty_owner() {
  static const uint8_t kEmpty[1] = {0};
  // The static array needs no release: the deleter does nothing. The owner itself is never
  // destroyed, because detached index threads may still copy it while the process exits.
  static const auto* owner = new std::shared_ptr<const void>(static_cast<const void*>(kEmpty), [](const void*) {});
  return *owner;
}

}  // namespace

HeldBytes::HeldBytes()
    : owner_(empty_owner()), data_(static_cast<const uint8_t*>(empty_owner().get())), len_(0) {}

HeldBytes::HeldBytes(std::vector<uint8_t> bytes) {
  // The vector reaches its final place before its pointer is taken, and it is const from then on,
  // so the pointer cannot be invalidated by a later resize.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  data_ = owned->data();
  len_ = owned->size();
  // An empty vector may have a null data pointer. Switching to the static empty view keeps data()
  // non-null.
  if (data_ == nullptr) {
    *this = HeldBytes();
    return;
  }
  owner_ = std::move(owned);
}

HeldBytes HeldBytes::from_string(std::string_view text) {
  return HeldBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

HeldBytes::HeldBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
    : owner_(std::move(owner)), data_(bytes.data()), len_(bytes.size()) {
  // A span with a null pointer drops the given owner and becomes the static empty view.
  if (data_ == nullptr) *this = HeldBytes();
}

HeldBytes HeldBytes::slice(size_t start, size_t end) const {
  if (start > end) panic("assertion failed: start <= end");
  if (end > len_) panic("assertion failed: end <= len");
  // Copying first takes a reference to the owner, so the part can outlive this view.
  HeldBytes out = *this;
  out.data_ = data_ + start;
  out.len_ = end - start;
  return out;
}

std::pair<HeldBytes, HeldBytes> HeldBytes::split(size_t mid) const {
  if (mid > len_) panic("mid > len");
  return {slice(0, mid), slice(mid, len_)};
}

std::pair<HeldBytes, HeldBytes> HeldBytes::rsplit(size_t n) const {
  if (n > len_) panic("assertion failed: split_len <= self.len()");
  // With 8 bytes, rsplit(3) becomes split(5): bytes 0 to 4, then 5 to 7.
  return split(len_ - n);
}

void HeldBytes::advance(size_t n) {
  if (n > len_) panic("mid > len");
  data_ += n;
  len_ -= n;
}

std::string HeldBytes::debug(bool hex) const {
  std::string out = "HeldBytes([";
  const size_t shown = std::min<size_t>(len_, 10);
  // A byte prints as at most three characters, such as "255", plus the terminating zero.
  char buf[8];
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    std::snprintf(buf, sizeof buf, hex ? "%x" : "%u", static_cast<unsigned>(data_[i]));
    out += buf;
  }
  out += "], len=" + std::to_string(len_) + ")";
  return out;
}

bool operator==(const HeldBytes& a, const HeldBytes& b) {
  // Lengths are compared first, so memcmp never reads past the shorter view.
  return a.len_ == b.len_ && (a.len_ == 0 || std::memcmp(a.data_, b.data_, a.len_) == 0);
}

}  // namespace heldbytes
