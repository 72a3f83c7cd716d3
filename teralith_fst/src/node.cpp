/*
 * Decodes a single FST node from the byte buffer and answers questions about its transitions. A
 * node's address is that of its highest byte, the state byte, and its fields are read downwards
 * from there. Decoding records only offsets and widths; inputs, outputs and targets are read from
 * the buffer when a transition is asked for, so the buffer must outlive the node. Lookup first
 * finds a transition's number by input byte and then fetches that transition by number.
 */
#include "teralith_fst/node.hpp"

#include <array>

namespace teralith::fst {
namespace {

// Maps an input byte to its position in kCommonInputs plus one, which leaves 0 to mean that the
// byte has no code. The loop leaves out the array's last element.
constexpr std::array<uint8_t, 256> make_common_idx() {
  std::array<uint8_t, 256> t{};
  for (size_t i = 0; i + 1 < sizeof(kCommonInputs); ++i) {
    t[static_cast<uint8_t>(kCommonInputs[i])] = static_cast<uint8_t>(i + 1);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kCommonIdx = make_common_idx();

}  // namespace

uint8_t common_idx(uint8_t input) { return kCommonIdx[input]; }
// The code must be at least 1, since 0 means that there is no coded input.
uint8_t common_input(uint8_t code) { return static_cast<uint8_t>(kCommonInputs[code - 1]); }

// A width of 0 reads nothing and gives 0, which is how a node without outputs reports them. The
// width must not exceed 8.
uint64_t FstNode::read_uint(uint64_t low, uint8_t width) const {
  uint64_t v = 0;
  for (uint8_t i = 0; i < width; ++i) v |= uint64_t(data_[low + i]) << (8 * i);
  return v;
}

// Targets are stored as a distance back from the node's lowest byte: with end_ at 100, a delta of
// 30 means address 70. A delta of 0 stands for the empty node, and one larger than end_ would wrap
// around, so it gives kCorruptAddress.
uint64_t FstNode::read_delta_target(uint64_t field_low) const {
  const uint64_t delta = read_uint(field_low, trans_size_);
  if (delta == 0) return EMPTY_ADDRESS;
  return delta > end_ ? kCorruptAddress : end_ - delta;
}

std::optional<FstNode> FstNode::decode(uint64_t version, uint64_t addr, std::span<const uint8_t> data) {
  FstNode n;
  // This comes before the range test because the empty node has no bytes; the default-built node
  // is the answer.
  if (addr == EMPTY_ADDRESS) return n;
  if (addr >= data.size()) return std::nullopt;
  n.data_ = data.data();
  n.addr_ = addr;
  n.is_final_ = false;
  // Positions are tracked as signed values so that a node reaching below offset 0 is
  // caught before any byte there is read.
  int64_t pos = static_cast<int64_t>(addr);
  const uint8_t state = data[addr];
  // From here on, pos is the next unread byte going down. For a Single node at 50 with a coded
  // input, the widths are at 49; 2 delta bytes put deltas_low_ at 47 and 1 output byte puts
  // outputs_low_ and end_ at 46.
  --pos;
  auto take = [&](int64_t count) -> bool {
    pos -= count;
    // A result of -1 is still good: the field then starts at offset 0 and nothing is left below
    // it.
    return pos >= -1;
  };
  // The one input of the single-transition forms: coded in the state byte, or the byte
  // below it.
  auto read_single_input = [&]() -> bool {
    const uint8_t code = state & 0x3F;
    if (code != 0) {
      n.single_input_ = common_input(code);
      return true;
    }
    if (pos < 0) return false;
    n.single_input_ = data[pos--];
    return true;
  };
  switch (state >> 6) {
    case 0b11: {
      n.form_ = Form::NextTarget;
      n.ntrans_ = 1;
      if (!read_single_input()) return std::nullopt;
      n.end_ = static_cast<uint64_t>(pos + 1);
      return n;
    }
    case 0b10: {
      n.form_ = Form::Single;
      n.ntrans_ = 1;
      if (!read_single_input()) return std::nullopt;
      if (pos < 0) return std::nullopt;
      const uint8_t widths = data[pos--];
      n.trans_size_ = widths >> 4;
      n.out_size_ = widths & 0x0F;
      // Each half of the widths byte can hold up to 15, but read_uint fills a 64-bit value, so
      // more than 8 bytes is refused.
      if (n.trans_size_ > 8 || n.out_size_ > 8 || n.trans_size_ == 0) return std::nullopt;
      if (!take(n.trans_size_)) return std::nullopt;
      n.deltas_low_ = static_cast<uint64_t>(pos + 1);
      if (!take(n.out_size_)) return std::nullopt;
      n.outputs_low_ = static_cast<uint64_t>(pos + 1);
      n.end_ = static_cast<uint64_t>(pos + 1);
      return n;
    }
    default: {
      n.form_ = Form::General;
      n.is_final_ = (state & 0x40) != 0;
      size_t count = state & 0x3F;
      if (count == 0) {
        if (pos < 0) return std::nullopt;
        const uint8_t stored = data[pos--];
        // A count of 1 fits in the state byte, so a stored 1 is free to mean 256, which a byte
        // cannot hold.
        count = stored == 1 ? 256 : stored;
      }
      n.ntrans_ = count;
      if (pos < 0) return std::nullopt;
      const uint8_t widths = data[pos--];
      n.trans_size_ = widths >> 4;
      n.out_size_ = widths & 0x0F;
      if (n.trans_size_ > 8 || n.out_size_ > 8) return std::nullopt;
      if (count > 0 && n.trans_size_ == 0) return std::nullopt;
      // Large nodes from version 2 on carry a 256-byte table, from input byte to transition
      // number, between the widths and the inputs.
      if (version >= 2 && count > 32) {
        if (!take(256)) return std::nullopt;
        n.index_ = static_cast<uint64_t>(pos + 1);
      }
      const int64_t ntrans = static_cast<int64_t>(count);
      n.inputs_top_ = static_cast<uint64_t>(pos);
      if (!take(ntrans)) return std::nullopt;
      if (!take(ntrans * n.trans_size_)) return std::nullopt;
      n.deltas_low_ = static_cast<uint64_t>(pos + 1);
      if (!take(ntrans * n.out_size_)) return std::nullopt;
      n.outputs_low_ = static_cast<uint64_t>(pos + 1);
      // The final output lies below the transition outputs and shares their width; its bytes are
      // present only if the node is final and that width is not 0.
      if (n.is_final_ && n.out_size_ > 0) {
        if (!take(n.out_size_)) return std::nullopt;
        n.final_output_ = n.read_uint(static_cast<uint64_t>(pos + 1), n.out_size_);
      }
      n.end_ = static_cast<uint64_t>(pos + 1);
      return n;
    }
  }
}

uint8_t FstNode::input_at(size_t i) const {
  if (form_ != Form::General) return single_input_;
  return data_[inputs_top_ - i];
}

FstTransition FstNode::transition_at(size_t i) const {
  switch (form_) {
    case Form::FinalLeaf:
      return {};
    case Form::NextTarget:
      // The node written just before ends right below this one.
      return {single_input_, 0, end_ == 0 ? kCorruptAddress : end_ - 1};
    case Form::Single:
      return {single_input_, read_uint(outputs_low_, out_size_), read_delta_target(deltas_low_)};
    case Form::General: {
      // With 3 transitions and 2-byte deltas, transition 0 has back = 2 and is read at deltas_low_
      // + 4, transition 2 at deltas_low_ itself. The index i must be below ntrans_.
      const uint64_t back = ntrans_ - 1 - i;  // transition 0 is highest
      return {input_at(i), read_uint(outputs_low_ + back * out_size_, out_size_),
              read_delta_target(deltas_low_ + back * trans_size_)};
    }
  }
  return {};
}

std::optional<size_t> FstNode::transition_for(uint8_t b) const {
  switch (form_) {
    case Form::FinalLeaf:
      return std::nullopt;
    case Form::NextTarget:
    case Form::Single:
      return single_input_ == b ? std::optional<size_t>(0) : std::nullopt;
    case Form::General:
      // 0 can mean "no table" because a decoded table never starts at offset 0: more than 32 input
      // bytes have to fit below it.
      if (index_ != 0) {
        const size_t i = data_[index_ + b];
        // A table entry of ntrans_ or more marks a byte that has no transition.
        return i < ntrans_ ? std::optional(i) : std::nullopt;
      }
      for (size_t i = 0; i < ntrans_; ++i) {
        if (data_[inputs_top_ - i] == b) return i;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace teralith::fst
