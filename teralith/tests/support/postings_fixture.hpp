/*
 * Turns plain lists of terms and documents into the serialized bytes of one field, and opens the
 * library's readers over those bytes. Writing goes through serialize_field, which creates the
 * serializer, lets a callback feed it and closes it; write_field supplies a callback that walks
 * its term list. Reading starts from a term's bytes: the dictionary yields a TermInfo, whose
 * ranges cut that term's part out of the postings and positions sections. The scoring and
 * field-norm classes are simple implementations of the interfaces the serializer takes.
 */
#pragma once

// Writing one field's postings in memory and reading them back, with a BM25 weight
// written from its formula (k1 = 1.2, b = 0.75) for the block maxima.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "positions/position_reader.hpp"
#include "postings/block_max_scoring.hpp"
#include "postings/block_segment_postings.hpp"
#include "postings/field_serializer.hpp"
#include "postings/segment_postings.hpp"
#include "teralith/termdict/term_dictionary.hpp"

namespace teralith::testing {

// Short names for the three record options, shared by the postings tests.
constexpr auto kBasic = IndexRecordOption::Basic;
constexpr auto kFreqs = IndexRecordOption::WithFreqs;
constexpr auto kPositions = IndexRecordOption::WithFreqsAndPositions;

// Field lengths of the 256 field-norm ids: 0..40 stand for themselves, then the step
// doubles every eight ids from 2.
inline const std::array<uint32_t, 256>& fieldnorm_table() {
  // Built once, on the first call, and shared by every later caller.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    uint64_t v = 0;
    for (size_t i = 0; i < 256; ++i) {
      // The shift grows by one every eight ids: id 41 adds 2 to 40 and gives 42, id 48 gives 56,
      // then id 49 adds 4 and gives 60. The last entry, id 255, is 2013265944, which still fits
      // the 32-bit table.
      if (i > 40) v += uint64_t{2} << ((i - 41) / 8);
      else v = i;
      t[i] = static_cast<uint32_t>(v);
    }
    return t;
  }();
  return table;
}

class TestBm25 final : public BlockMaxScoring {
 public:
  TestBm25(uint64_t doc_freq, uint64_t num_docs, float average_fieldnorm) {
    // The subtraction is unsigned, so doc_freq must not exceed num_docs. Adding 1 inside the
    // logarithm keeps the idf above zero even for a term found in every document: with 10 of 10 it
    // is ln(0.5 / 10.5 + 1), about 0.047.
    const float idf = std::log((static_cast<float>(num_docs - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f) + 1.0f);
    // 2.2 is k1 + 1, the constant factor of the formula's numerator, folded into the weight.
    weight_ = idf * 2.2f;
    for (size_t i = 0; i < 256; ++i) {
      // The length-dependent part of the denominator, computed once per field-norm id. A document
      // of average length gets (0.75 + 0.25) * 1.2 = 1.2, so a single occurrence there scores idf
      // * 2.2 / 2.2, which is the idf itself.
      cache_[i] = ((static_cast<float>(fieldnorm_table()[i]) * 0.75f) / average_fieldnorm + 0.25f) * 1.2f;
    }
  }
  float score(uint8_t id, uint32_t tf) const override { return weight_ * tf_factor(id, tf); }
  float tf_factor(uint8_t id, uint32_t tf) const override {
    const float t = static_cast<float>(tf);
    return t / (cache_[id] + t);
  }
  // The frequency equals the table's entry for id 255, so this is the score of a document of that
  // length made up of the term alone.
  float max_score() const override { return score(255, 2013265944); }
  float weight() const { return weight_; }

 private:
  float weight_;
  std::array<float, 256> cache_;
};

inline BlockMaxScoringFactory test_bm25_factory() {
  return [](uint64_t n, uint64_t num_docs, float avg) { return std::make_unique<TestBm25>(n, num_docs, avg); };
}

class VecFieldNorms final : public FieldNormIds {
 public:
  explicit VecFieldNorms(std::vector<uint8_t> ids) : ids_(std::move(ids)) {}
  uint32_t num_docs() const override { return static_cast<uint32_t>(ids_.size()); }
  // Indexed by document id; at() throws for a document beyond the vector.
  uint8_t fieldnorm_id(DocId doc) const override { return ids_.at(doc); }

 private:
  std::vector<uint8_t> ids_;
};

struct DocPostings {
  DocId doc;
  std::vector<uint32_t> positions;  // absolute, increasing; term frequency = count
  uint32_t freq = 0;                // used when positions are empty
  uint32_t tf() const { return positions.empty() ? freq : static_cast<uint32_t>(positions.size()); }
};

struct TermPostings {
  std::string term;
  std::vector<DocPostings> docs;
  bool record_freq = true;
};

// The three sections of one field, written by a FieldSerializer.
struct WrittenField {
  std::vector<uint8_t> term_section;
  std::vector<uint8_t> idx_section;
  std::vector<uint8_t> pos_section;
  IndexRecordOption option;

  TermDictionary dictionary() const {
    auto d = TermDictionary::open(common::FileSlice(term_section));
    EXPECT_TRUE(d) << d.error().display();
    return std::move(*d);
  }
  TermInfo info(const std::string& term) const {
    auto i = dictionary().get(term);
    // Two checks: that the lookup itself succeeded, then that it found the term.
    EXPECT_TRUE(i && *i) << term;
    return **i;
  }
  // The term's posting list bytes (after the section's 8-byte header).
  common::FileSlice postings_slice(const TermInfo& t) const {
    // The stored range counts from the end of the header, so a range of 0 to 5 reads section bytes
    // 8 to 13.
    return common::FileSlice(std::vector<uint8_t>(idx_section.begin() + 8 + static_cast<long>(t.postings_range.start),
                                                  idx_section.begin() + 8 + static_cast<long>(t.postings_range.end)));
  }
  BlockSegmentPostings block_postings(const std::string& term, IndexRecordOption requested) const {
    const TermInfo t = info(term);
    // The reader needs both options: the one the bytes were written with, and the one the caller
    // wants decoded.
    auto b = BlockSegmentPostings::open(t.doc_freq, postings_slice(t), option, requested);
    EXPECT_TRUE(b) << b.error().display();
    return std::move(*b);
  }
  // The field as a segment's reader sees it (sections copied).
  InvertedIndexReader reader() const {
    auto r = InvertedIndexReader::create(dictionary(), common::FileSlice(idx_section), common::FileSlice(pos_section),
                                         option);
    EXPECT_TRUE(r) << r.error().display();
    return std::move(*r);
  }
  SegmentPostings postings(const std::string& term, IndexRecordOption requested) const {
    const TermInfo t = info(term);
    std::optional<PositionReader> positions;
    // Positions are opened only if the field recorded them and the caller asks for them; otherwise
    // the postings get an empty optional. Unlike the postings range, this one is applied from the
    // section's first byte.
    if (has_positions(option) && has_positions(requested)) {
      auto r = PositionReader::open(heldbytes::HeldBytes(
          std::vector<uint8_t>(pos_section.begin() + static_cast<long>(t.positions_range.start),
                               pos_section.begin() + static_cast<long>(t.positions_range.end))));
      EXPECT_TRUE(r);
      positions = std::move(*r);
    }
    return SegmentPostings(block_postings(term, requested), std::move(positions));
  }
};

// Runs `body` on a FieldSerializer over in-memory sections, then closes the field.
template <class Body>
WrittenField serialize_field(IndexRecordOption option, Body&& body, const FieldNormIds* fieldnorms = nullptr,
                             uint64_t total_num_tokens = 0, BlockMaxScoringFactory factory = test_bm25_factory()) {
  WrittenField w;
  w.option = option;
  // The writers append to the vectors inside w, so w has to be declared before them.
  common::VecWriter term_writer(w.term_section);
  common::CountingWriter idx_writer(std::make_unique<common::VecWriter>(w.idx_section));
  common::VecWriter pos_writer(w.pos_section);
  auto field = FieldSerializer::create(term_writer, idx_writer, &pos_writer, option, total_num_tokens, fieldnorms,
                                       std::move(factory));
  EXPECT_TRUE(field);
  body(**field);
  // Closing comes after the body has finished its last term and before the sections are handed
  // back.
  EXPECT_TRUE((*field)->close());
  return w;
}

inline WrittenField write_field(const std::vector<TermPostings>& terms, IndexRecordOption option,
                                const FieldNormIds* fieldnorms = nullptr, uint64_t total_num_tokens = 0,
                                BlockMaxScoringFactory factory = test_bm25_factory()) {
  auto body = [&](FieldSerializer& field) {
    for (const auto& t : terms) {
      // The serializer is told the document count before it sees the documents, then gets each one
      // in list order, and the term is closed before the next begins.
      EXPECT_TRUE(field.new_term(std::span(reinterpret_cast<const uint8_t*>(t.term.data()), t.term.size()),
                                 static_cast<uint32_t>(t.docs.size()), t.record_freq));
      for (const auto& d : t.docs) {
        std::vector<uint32_t> deltas;
        if (!t.record_freq) {
          // Terms without frequencies (non-text JSON values) carry no positions either.
          auto r = field.write_doc(d.doc, 0, deltas);
          EXPECT_TRUE(r) << r.error().display();
          continue;
        }
        if (has_positions(option)) {
          uint32_t prev = 0;
          for (uint32_t p : d.positions) {
            // Positions are stored as gaps, the first counted from 0: 3, 7, 12 become 3, 4, 5. A
            // decreasing position would wrap around in the unsigned subtraction.
            deltas.push_back(p - prev);
            prev = p;
          }
        }
        auto r = field.write_doc(d.doc, d.tf(), deltas);
        EXPECT_TRUE(r) << r.error().display();
      }
      EXPECT_TRUE(field.close_term());
    }
  };
  return serialize_field(option, body, fieldnorms, total_num_tokens, std::move(factory));
}

}  // namespace teralith::testing
