// SegmentComponent: the kinds of files of a segment. A component's file is named by the
// segment id's 32 hex digits followed by its suffix.
//
//   code  kind        suffix
//   0     Postings    .idx
//   1     Positions   .pos
//   2     FastFields  .fast
//   3     FieldNorms  .fieldnorm
//   4     Terms       .term
//   5     Store       .store
//   6     Delete      .<delete opstamp>.del  (opstamp 0 without deletes)

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace teralith {

enum class SegmentComponent : uint8_t { Postings, Positions, FastFields, FieldNorms, Terms, Store, Delete };

inline constexpr std::array<SegmentComponent, 7> kAllSegmentComponents = {
    SegmentComponent::Postings,   SegmentComponent::Positions, SegmentComponent::FastFields,
    SegmentComponent::FieldNorms, SegmentComponent::Terms,     SegmentComponent::Store,
    SegmentComponent::Delete};

// ".idx", ".pos", ".fast", ".fieldnorm", ".term", ".store"; ".del" for Delete (whose
// file name also carries the delete opstamp).
std::string_view segment_component_suffix(SegmentComponent component);

}  // namespace teralith
