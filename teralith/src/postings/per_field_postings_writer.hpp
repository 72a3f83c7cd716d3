#pragma once

// The postings writer of every schema field, in field order: the recorder kind follows
// the field's record option (documents; documents and frequencies; also positions), and
// JSON-object fields get a JSON writer, whose non-text values keep documents only.
//
// Thread safety: none; owned by one segment writer.

#include <memory>
#include <vector>

#include "postings/postings_writer.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

std::unique_ptr<PostingsWriter> postings_writer_for_field(const FieldEntry& entry);

class PerFieldPostingsWriter {
 public:
  explicit PerFieldPostingsWriter(const Schema& schema);
  PostingsWriter& get_for_field(Field field) { return *writers_[field.field_id()]; }

 private:
  std::vector<std::unique_ptr<PostingsWriter>> writers_;
};

}  // namespace teralith
