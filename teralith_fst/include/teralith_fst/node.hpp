// FstNode: one node of a transducer, decoded in place from the FST bytes.
//
// A node's address is the offset of its last byte (its state byte); nodes are read from
// there downwards. The state byte's two top bits select the form:
//
//   11  next-target: one transition to the node written just before, output 0, never
//       final. Low 6 bits: frequent-input code (0: the input byte is at address − 1).
//   10  single: one transition with its own target and output, never final. From the top:
//       state byte, explicit input byte when the code is 0, width byte (high nibble:
//       address width, low nibble: output width, bytes), the address delta, the output.
//   0x  general: 0 to 256 transitions, final when bit 6 is set. From the top: state byte
//       (low 6 bits: transition count 1..63, or 0), a count byte when the low bits are 0
//       (256 is stored as 1), the width byte, a 256-byte input index when the version is 2
//       or more and there are over 32 transitions (position b holds the number of the
//       transition on byte b, 255 for none), the n input bytes, the n address deltas, the
//       n outputs (transition 0 highest in each block), and the final output (lowest)
//       when final and the output width is not 0.
//
// An address delta d means the final leaf when 0 and otherwise (this node's lowest
// address − d); integers are little-endian. Address 0 is the final leaf: final, no
// transitions, output 0, no bytes.
//
// Decoding checks that the node lies inside the buffer and that its widths are at most
// 8; a transition whose delta points below the buffer gets the address kCorruptAddress,
// which decoding refuses, so damaged bytes surface as an error at the next step and
// every walk moves to strictly lower addresses (it always ends).
//
// Thread safety: a decoded node is a read-only view; it must not outlive its bytes.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace teralith::fst {

inline constexpr uint64_t FST_API_VERSION = 2;
// The final leaf: never written, reached through a delta or root address of 0.
inline constexpr uint64_t EMPTY_ADDRESS = 0;
// "No address yet" inside the builder.
inline constexpr uint64_t NONE_ADDRESS = 1;
inline constexpr uint64_t kCorruptAddress = ~uint64_t{0};

struct FstTransition {
  uint8_t inp = 0;
  uint64_t out = 0;
  uint64_t addr = 0;
  friend bool operator==(const FstTransition&, const FstTransition&) = default;
};

// The 63 bytes that a state byte can name by code (code 1 is the first).
inline constexpr char kCommonInputs[] = "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";
// The code of a byte, or 0 when it has none.
uint8_t common_idx(uint8_t input);
// REQUIRES: 1 <= code <= 63.
uint8_t common_input(uint8_t code);

class FstNode {
 public:
  enum class Form : uint8_t { FinalLeaf, NextTarget, Single, General };

  // The final leaf.
  FstNode() = default;
  // The node whose state byte is at `addr` (0: the final leaf), or nothing when it does
  // not lie within `data`.
  static std::optional<FstNode> decode(uint64_t version, uint64_t addr, std::span<const uint8_t> data);

  Form form() const { return form_; }
  uint64_t addr() const { return addr_; }
  // The lowest address the node occupies.
  uint64_t end() const { return end_; }
  size_t len() const { return ntrans_; }
  bool is_empty() const { return ntrans_ == 0; }
  bool is_final() const { return is_final_; }
  uint64_t final_output() const { return final_output_; }
  uint8_t address_width() const { return trans_size_; }
  uint8_t output_width() const { return out_size_; }
  bool has_input_index() const { return index_ != 0; }

  // REQUIRES: i < len().
  uint8_t input_at(size_t i) const;
  FstTransition transition_at(size_t i) const;
  // The number of the transition labelled b.
  std::optional<size_t> transition_for(uint8_t b) const;

 private:
  uint64_t read_delta_target(uint64_t field_low) const;
  uint64_t read_uint(uint64_t low, uint8_t width) const;

  const uint8_t* data_ = nullptr;
  Form form_ = Form::FinalLeaf;
  uint64_t addr_ = EMPTY_ADDRESS;
  uint64_t end_ = 0;
  size_t ntrans_ = 0;
  bool is_final_ = true;
  uint64_t final_output_ = 0;
  uint8_t trans_size_ = 0;
  uint8_t out_size_ = 0;
  uint8_t single_input_ = 0;
  // General form: the highest input byte's address, the lowest address of the deltas and
  // of the outputs, and of the input index (0 when absent). Single form: the delta's and
  // the output's lowest addresses.
  uint64_t inputs_top_ = 0;
  uint64_t deltas_low_ = 0;
  uint64_t outputs_low_ = 0;
  uint64_t index_ = 0;
};

}  // namespace teralith::fst
