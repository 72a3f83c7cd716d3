/*
 * Derives a segment's file names from its id and builds changed versions of its metadata. A change
 * never edits the tracked record: it registers a new one, with the same id, in the inventory that
 * tracks the old one.
 */
#include "teralith/index/segment_meta.hpp"

#include "heldbytes/panic.hpp"

namespace teralith {

std::string_view segment_component_suffix(SegmentComponent component) {
  switch (component) {
    case SegmentComponent::Postings: return ".idx";
    case SegmentComponent::Positions: return ".pos";
    case SegmentComponent::FastFields: return ".fast";
    case SegmentComponent::FieldNorms: return ".fieldnorm";
    case SegmentComponent::Terms: return ".term";
    case SegmentComponent::Store: return ".store";
    case SegmentComponent::Delete: return ".del";
  }
  // Reached only for a value that matches none of the cases above.
  return "";
}

std::string InnerSegmentMeta::debug() const {
  std::string deletes_text = "None";
  if (deletes) {
    deletes_text = "Some(DeleteMeta { num_deleted_docs: " + std::to_string(deletes->num_deleted_docs) +
                   ", opstamp: " + std::to_string(deletes->opstamp) + " })";
  }
  return "InnerSegmentMeta { segment_id: " + segment_id.display() + ", max_doc: " + std::to_string(max_doc) +
         ", deletes: " + deletes_text + " }";
}

std::string SegmentMeta::relative_path(SegmentComponent component) const {
  std::string name = id().uuid_string();
  if (component == SegmentComponent::Delete) {
    // The opstamp is part of the name, so each new delete state gets its own file: opstamp 42
    // gives the id followed by ".42.del". Without deletes the number is 0.
    name += "." + std::to_string(delete_opstamp().value_or(0)) + ".del";
  } else {
    name += segment_component_suffix(component);
  }
  return name;
}

std::set<std::string> SegmentMeta::list_files() const {
  std::set<std::string> files;
  // Names are computed, not looked up, so the set can include files that do not exist, such as a
  // ".0.del" for a segment without deletes.
  for (SegmentComponent c : kAllSegmentComponents) files.insert(relative_path(c));
  return files;
}

SegmentMeta SegmentMeta::with_max_doc(uint32_t max_doc) const {
  // The document count can be set just once, from 0, and before any deletes are recorded.
  if (this->max_doc() != 0) heldbytes::panic("assertion failed: self.tracked.max_doc == 0");
  if (deletes()) heldbytes::panic("assertion failed: self.tracked.deletes.is_none()");
  auto inventory = tracked_.inventory();
  return SegmentMeta(inventory.track(InnerSegmentMeta{id(), max_doc, std::nullopt}));
}

SegmentMeta SegmentMeta::with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const {
  // Equality is allowed: every document may be deleted.
  if (num_deleted_docs > max_doc()) heldbytes::panic("There cannot be more deleted docs than there are docs.");
  auto inventory = tracked_.inventory();
  // The count replaces any earlier one, so callers pass the total and not the newly deleted
  // documents.
  return SegmentMeta(inventory.track(InnerSegmentMeta{id(), max_doc(), DeleteMeta{num_deleted_docs, opstamp}}));
}

}  // namespace teralith
