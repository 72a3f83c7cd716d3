/*
 * Opens an FST held in one byte buffer and looks keys up in it. Opening reads and checks only the
 * fixed header and trailer; nodes are decoded one at a time as a lookup reaches them. A damaged
 * node therefore surfaces as a Corrupt error during a lookup, not while opening.
 */
#include "teralith_fst/fst.hpp"
#include "teralith_common/try.hpp"

namespace teralith::fst {
namespace {

constexpr size_t kHeaderLen = 16;
constexpr size_t kTrailerLen = 16;

// Reads eight bytes, lowest first, so 02 01 followed by six zeros is 258. The caller must make
// sure that at + 8 does not pass the end of the span.
uint64_t load_u64(std::span<const uint8_t> bytes, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t(bytes[at + i]) << (8 * i);
  return v;
}

}  // namespace

Result<Fst> Fst::open(std::vector<uint8_t> bytes) { return open(heldbytes::HeldBytes(std::move(bytes))); }

Result<Fst> Fst::open(heldbytes::HeldBytes bytes) {
  const auto data = bytes.as_span();
  // The fixed offsets below rely on this test: 16 bytes at each end, 32 in all, with the length
  // and the root address in the last 16.
  if (data.size() < kHeaderLen + kTrailerLen) return std::unexpected(raw::Error::format());
  FstMeta meta;
  meta.version = load_u64(data, 0);
  if (meta.version == 0 || meta.version > FST_API_VERSION) {
    return std::unexpected(raw::Error::version(FST_API_VERSION, meta.version));
  }
  meta.ty = load_u64(data, 8);
  meta.len = load_u64(data, data.size() - 16);
  meta.root_addr = load_u64(data, data.size() - 8);
  // With an empty root there are no node bytes, so the data must be exactly header and trailer.
  if (meta.root_addr == EMPTY_ADDRESS && data.size() != kHeaderLen + kTrailerLen) {
    return std::unexpected(raw::Error::format());
  }
  return Fst(std::move(bytes), meta);
}

Result<FstNode> Fst::node_at(uint64_t addr) const {
  auto node = FstNode::decode(meta_.version, addr, bytes_.as_span());
  if (!node) return std::unexpected(raw::Error::corrupt(addr));
  return *node;
}

// The value is the sum of the outputs along the path plus the last node's final output: 5, 0 and 2
// with a final 1 give 8. An absent key is an empty optional, kept apart from an error. The empty
// key skips the loop and depends on the root alone.
Result<std::optional<uint64_t>> Fst::get(std::span<const uint8_t> key) const {
  auto node = root_node();
  if (!node) return std::unexpected(node.error());
  uint64_t out = 0;
  for (uint8_t b : key) {
    const auto i = node->transition_for(b);
    if (!i) return std::optional<uint64_t>{};
    const FstTransition t = node->transition_at(*i);
    out += t.out;
    node = node_at(t.addr);
    if (!node) return std::unexpected(node.error());
  }
  if (!node->is_final()) return std::optional<uint64_t>{};
  return std::optional<uint64_t>(out + node->final_output());
}

Result<std::optional<uint64_t>> Fst::empty_final_output() const {
  auto root = root_node();
  if (!root) return std::unexpected(root.error());
  if (!root->is_final()) return std::optional<uint64_t>{};
  return std::optional<uint64_t>(root->final_output());
}

Result<Map> Map::from_bytes(std::vector<uint8_t> bytes) { return open(heldbytes::HeldBytes(std::move(bytes))); }

Result<Map> Map::open(heldbytes::HeldBytes bytes) {
  auto fst = FW_TRY(Fst::open(std::move(bytes)));
  return Map(std::move(fst));
}

}  // namespace teralith::fst
