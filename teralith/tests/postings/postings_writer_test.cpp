#include <gtest/gtest.h>

#include <map>
#include <random>

#include "postings/indexing_term.hpp"
#include "postings/json_postings_writer.hpp"
#include "postings/specialized_postings_writer.hpp"
#include "teralith/tokenizer/tokenized_string.hpp"
#include "support/indexing_fixture.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::bytes_of;
using testing::ReadDoc;
using testing::read_back;
using testing::serialize_writer;
using testing::term_entries;

using testing::kBasic;
using testing::kFreqs;
using testing::kPositions;

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

using TermModel = std::map<DocId, std::vector<uint32_t>>;  // a term's positions per document

// What reading a term back must give for `docs`, as a list of `option` stores it.
std::vector<ReadDoc> expected_reads(const TermModel& docs, IndexRecordOption option) {
  std::vector<ReadDoc> expected;
  for (const auto& [doc, positions] : docs) {
    std::vector<uint32_t> deltas;
    uint32_t prev = 0;
    for (uint32_t p : positions) {
      if (has_positions(option)) deltas.push_back(p - prev);
      prev = p;
    }
    expected.push_back({doc, has_freq(option) ? static_cast<uint32_t>(positions.size()) : 0, deltas});
  }
  return expected;
}

// Random documents of a few hundred tokens over a small vocabulary, recorded through a
// writer of kind R and written, compared term by term with what was recorded.
template <class R>
void check_against_model(IndexRecordOption option) {
  SCOPED_TRACE(static_cast<int>(option));
  IndexingContext ctx;
  SpecializedPostingsWriter<R> writer;
  std::map<std::string, TermModel> model;
  std::mt19937 rng(5);
  uint64_t tokens = 0;
  for (DocId doc = 0; doc < 400; doc += 1 + rng() % 3) {
    const uint32_t len = rng() % 40;
    for (uint32_t pos = 0; pos < len; ++pos) {
      const std::string term = "w" + std::to_string(std::min(rng() % 200, rng() % 200));
      writer.record_term(doc, pos, bytes_of(term), ctx);
      model[term][doc].push_back(pos);
      ++tokens;
    }
  }
  EXPECT_EQ(writer.total_num_tokens(), tokens);
  const auto entries = term_entries(ctx);
  ASSERT_EQ(entries.size(), model.size());
  const auto w = serialize_writer(writer, ctx, option, entries);
  for (const auto& [term, docs] : model) {
    ASSERT_EQ(read_back(w, term, option), expected_reads(docs, option)) << term;
    EXPECT_EQ(w.info(term).doc_freq, docs.size());
  }
}

TEST(SpecializedPostingsWriter, WritesWhatWasRecordedForEveryKind) {
  check_against_model<DocIdRecorder>(kBasic);
  check_against_model<TermFrequencyRecorder>(kFreqs);
  check_against_model<TfAndPositionRecorder>(kPositions);
}

TEST(SpecializedPostingsWriter, CountsEveryRecordedOccurrence) {
  // Three values of a number field in one document, one of them twice.
  IndexingContext ctx;
  SpecializedPostingsWriter<DocIdRecorder> writer;
  for (const char* value : {"1", "2", "3", "2"}) writer.record_term(7, 0, bytes_of(value), ctx);
  EXPECT_EQ(writer.total_num_tokens(), 4u);
  EXPECT_EQ(ctx.term_index.len(), 3u);
  const auto w = serialize_writer(writer, ctx, kBasic, term_entries(ctx));
  EXPECT_EQ(read_back(w, "2", kBasic), (std::vector<ReadDoc>{{7, 0, {}}}));
  // The count is written at the head of the field's postings.
  uint64_t stored = 0;
  std::memcpy(&stored, w.idx_section.data(), 8);
  EXPECT_EQ(stored, 4u);
}

TEST(SpecializedPostingsWriter, SerializerErrorsEndTheReplay) {
  IndexingContext ctx;
  SpecializedPostingsWriter<TermFrequencyRecorder> writer;
  for (const char* term : {"a", "b", "c"}) writer.record_term(1, 0, bytes_of(term), ctx);
  auto entries = term_entries(ctx);
  std::swap(entries[0], entries[2]);  // "c" before "a": out of dictionary order
  testing::serialize_field(kFreqs, [&](FieldSerializer& field) {
    auto r = writer.serialize(entries, {}, ctx, field);
    ASSERT_FALSE(r);
    // The term "b" came second and was refused: the replay went no further.
    EXPECT_NE(r.error().display().find("order"), std::string::npos) << r.error().display();
  });
}

// Keys of the term index in these tests: one byte of path id, then the term bytes.
Bytes json_key(uint8_t path_id, uint8_t type_code, const Bytes& value) {
  Bytes key(2 + value.size());
  key[0] = path_id;
  key[1] = type_code;
  std::copy(value.begin(), value.end(), key.begin() + 2);
  return key;
}

const Bytes kU64One = {0, 0, 0, 0, 0, 0, 0, 1};

// A text value x and the number 1 at path a, in a JSON field of each recorder kind.
template <class R>
void check_json_field(IndexRecordOption option, const std::vector<ReadDoc>& expected_text) {
  SCOPED_TRACE(static_cast<int>(option));
  IndexingContext ctx;
  JsonPostingsWriter<R> writer;
  const Bytes x = json_key(0, 0x73, {'x'});
  const Bytes one = json_key(0, 0x75, kU64One);
  writer.text_writer().record_term(2, 0, x, ctx);
  writer.text_writer().record_term(2, 3, x, ctx);
  writer.text_writer().record_term(4, 1, x, ctx);
  writer.record_term(2, 0, one, ctx);
  writer.record_term(4, 7, one, ctx);
  writer.record_term(4, 8, one, ctx);
  EXPECT_EQ(writer.total_num_tokens(), 6u);
  const auto w = serialize_writer(writer, ctx, option, term_entries(ctx, true), {"a"});
  EXPECT_EQ(read_back(w, text(Bytes{0x61, 0x00, 0x73, 0x78}), option), expected_text);
  EXPECT_EQ(read_back(w, text(Bytes{0x61, 0x00, 0x75, 0, 0, 0, 0, 0, 0, 0, 1}), kBasic),
            (std::vector<ReadDoc>{{2, 0, {}}, {4, 0, {}}}));
}

TEST(JsonPostingsWriter, TextKeepsTheFieldsKindOtherValuesDocumentsOnly) {
  check_json_field<DocIdRecorder>(kBasic, {{2, 0, {}}, {4, 0, {}}});
  check_json_field<TermFrequencyRecorder>(kFreqs, {{2, 2, {}}, {4, 1, {}}});
  check_json_field<TfAndPositionRecorder>(kPositions, {{2, 2, {0, 3}}, {4, 1, {1}}});
}

TEST(JsonPostingsWriter, NumberInAPositionsFieldHasShortSkipEntries) {
  IndexingContext ctx;
  JsonPostingsWriter<TfAndPositionRecorder> writer;
  const Bytes x = json_key(0, 0x73, {'x'});
  const Bytes one = json_key(0, 0x75, kU64One);
  writer.text_writer().record_term(0, 0, x, ctx);
  for (DocId doc = 0; doc < 128; ++doc) writer.record_term(doc, 0, one, ctx);
  const auto w = serialize_writer(writer, ctx, kPositions, term_entries(ctx, true), {"a"});

  const std::string number_key = text(Bytes{0x61, 0x00, 0x75, 0, 0, 0, 0, 0, 0, 0, 1});
  const TermInfo info = w.info(number_key);
  EXPECT_EQ(info.doc_freq, 128u);
  // No positions: the single byte of an empty positions list.
  ASSERT_EQ(info.positions_range.end - info.positions_range.start, 1u);
  EXPECT_EQ(w.pos_section[info.positions_range.start], 0x80);
  // One skip entry of 5 bytes: the block's last document, then its bit width byte.
  const auto list = w.postings_slice(info).read_bytes().value();
  ASSERT_GE(list.len(), 6u);
  EXPECT_EQ(list.as_span()[0], 0x85);  // VInt 5
  EXPECT_EQ(Bytes(list.as_span().begin() + 1, list.as_span().begin() + 5), (Bytes{127, 0, 0, 0}));
  const auto docs = read_back(w, number_key, kBasic);
  ASSERT_EQ(docs.size(), 128u);
  EXPECT_EQ(docs.back().doc, 127u);
  EXPECT_EQ(read_back(w, text(Bytes{0x61, 0x00, 0x73, 0x78}), kPositions), (std::vector<ReadDoc>{{0, 1, {0}}}));
}

TEST(JsonPostingsWriter, ZeroBytesOfAPathAreKeyedAsDigitZero) {
  IndexingContext ctx;
  JsonPostingsWriter<TermFrequencyRecorder> writer;
  writer.text_writer().record_term(1, 0, json_key(0, 0x73, {'x'}), ctx);
  writer.text_writer().record_term(1, 1, json_key(1, 0x73, {'y'}), ctx);
  writer.text_writer().record_term(2, 0, json_key(1, 0x73, {'z'}), ctx);
  const auto w = serialize_writer(writer, ctx, kFreqs, term_entries(ctx, true), {std::string("a\0b", 3), "c"});
  EXPECT_EQ(read_back(w, text(Bytes{'a', '0', 'b', 0x00, 0x73, 'x'}), kFreqs), (std::vector<ReadDoc>{{1, 1, {}}}));
  EXPECT_EQ(read_back(w, text(Bytes{'c', 0x00, 0x73, 'y'}), kFreqs), (std::vector<ReadDoc>{{1, 1, {}}}));
  EXPECT_EQ(read_back(w, text(Bytes{'c', 0x00, 0x73, 'z'}), kFreqs), (std::vector<ReadDoc>{{2, 1, {}}}));
}

TEST(JsonPostingsWriter, UnknownTypeCodeOrPathIsAnError) {
  IndexingContext ctx;
  JsonPostingsWriter<TfAndPositionRecorder> writer;
  writer.record_term(1, 0, json_key(0, 0x01, {'x'}), ctx);
  testing::serialize_field(kPositions, [&](FieldSerializer& field) {
    auto r = writer.serialize(term_entries(ctx, true), std::vector<std::string>{"a"}, ctx, field);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Invalid type code in JSON term");
  });
  IndexingContext other;
  writer.record_term(1, 0, json_key(3, 0x75, kU64One), other);
  testing::serialize_field(kPositions, [&](FieldSerializer& field) {
    auto r = writer.serialize(term_entries(other, true), std::vector<std::string>{"a"}, other, field);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput);
  });
}

// Pre-tokenized values, so that positions, position lengths and long tokens are chosen
// exactly.
PreTokenizedStream stream_of(std::vector<std::pair<std::string, size_t>> tokens, size_t position_length = 1) {
  PreTokenizedString s;
  for (auto& [text, position] : tokens) {
    Token t;
    t.text = std::move(text);
    t.position = position;
    t.position_length = position_length;
    s.tokens.push_back(std::move(t));
  }
  return PreTokenizedStream(std::move(s));
}

TEST(IndexText, ValuesOfOneFieldFollowEachOtherWithAGapOfOne) {
  IndexingContext ctx;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  IndexingTerm term;
  term.clear_with_field(Field(3));
  IndexingPosition position;
  auto first = stream_of({{"a", 0}, {"b", 1}});
  ASSERT_TRUE(writer.index_text(7, first, term, ctx, position));
  EXPECT_EQ(position, (IndexingPosition{2, 3}));
  // A token covering two positions moves the end past both.
  auto second = stream_of({{"a", 0}}, 2);
  ASSERT_TRUE(writer.index_text(7, second, term, ctx, position));
  EXPECT_EQ(position, (IndexingPosition{3, 6}));
  EXPECT_EQ(term.len(), 4u);  // the buffer comes back as it was given
  EXPECT_EQ(writer.total_num_tokens(), 3u);

  std::vector<TermEntry> entries = term_entries(ctx);
  ASSERT_EQ(entries.size(), 2u);
  for (TermEntry& e : entries) e.term = e.term.subspan(4);  // the field head is not a dictionary key
  const auto w = serialize_writer(writer, ctx, kPositions, entries);
  EXPECT_EQ(read_back(w, "a", kPositions), (std::vector<ReadDoc>{{7, 2, {0, 3}}}));
  EXPECT_EQ(read_back(w, "b", kPositions), (std::vector<ReadDoc>{{7, 1, {1}}}));
}

TEST(IndexText, OverlongTokensAreDroppedAndNotCounted) {
  IndexingContext ctx;
  SpecializedPostingsWriter<DocIdRecorder> writer;
  IndexingTerm term;
  IndexingPosition position;
  auto stream = stream_of({{std::string(MAX_TOKEN_LEN, 'k'), 0}, {std::string(MAX_TOKEN_LEN + 1, 'd'), 1}});
  ASSERT_TRUE(writer.index_text(0, stream, term, ctx, position));
  EXPECT_EQ(position.num_tokens, 1u);
  EXPECT_EQ(writer.total_num_tokens(), 1u);
  EXPECT_EQ(ctx.term_index.len(), 1u);
  // Behind a JSON head of 9 bytes, a token that would make the key longer than the term
  // index keeps is dropped too, instead of being cut into another term.
  term.set_json_prefix(0, 's');
  auto json = stream_of({{std::string(kMaxTermKeyLen - 9, 'j'), 0}, {std::string(kMaxTermKeyLen - 8, 'l'), 1}});
  ASSERT_TRUE(writer.index_text(1, json, term, ctx, position));
  EXPECT_EQ(ctx.term_index.len(), 2u);
}

TEST(IndexText, PositionsBeyondTheLastStorableOneAreRefused) {
  IndexingContext ctx;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  IndexingTerm term;
  IndexingPosition position;
  auto ok = stream_of({{"a", 4'294'967'290}});
  ASSERT_TRUE(writer.index_text(0, ok, term, ctx, position));
  // Position + 1 would wrap to 0, which ends a document's positions in the recorder.
  auto wrapping = stream_of({{"b", 10}});
  auto refused = writer.index_text(0, wrapping, term, ctx, position);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), common::IoErrorKind::InvalidInput);
}

// A text of an earlier document is refused at its first term met before, whether one byte
// or longer, and nothing of it is counted from there on.
TEST(IndexText, AnEarlierDocumentIsRefused) {
  for (const char* word : {"t", "tt"}) {
    IndexingContext ctx;
    SpecializedPostingsWriter<TfAndPositionRecorder> writer;
    IndexingTerm term;
    term.clear_with_field(Field(0));
    IndexingPosition first;
    auto stream = stream_of({{word, 0}, {word, 1}});
    ASSERT_TRUE(writer.index_text(5, stream, term, ctx, first));
    IndexingPosition earlier;
    auto again = stream_of({{"new", 0}, {word, 1}, {word, 2}});
    auto refused = writer.index_text(4, again, term, ctx, earlier);
    ASSERT_FALSE(refused) << word;
    EXPECT_EQ(refused.error().message(), "document 4 recorded after document 5");
    EXPECT_EQ(writer.total_num_tokens(), 3u) << word;
    EXPECT_EQ(term.len(), 4u);
  }
}

// Long values over a small vocabulary, repeats close together and far apart, with overlong
// tokens in between: every kept token is recorded, in order, at its position, as if each
// were recorded on its own the moment it is cut.
TEST(IndexText, LongValuesRecordEveryTokenInOrder) {
  for (const size_t len : {1u, 15u, 16u, 17u, 40u, 1000u}) {
    SCOPED_TRACE(len);
    IndexingContext ctx;
    SpecializedPostingsWriter<TfAndPositionRecorder> writer;
    IndexingTerm term;
    term.clear_with_field(Field(0));
    std::map<std::string, TermModel> model;
    std::mt19937 rng(static_cast<uint32_t>(len));
    uint64_t kept = 0;
    for (DocId doc = 0; doc < 3; ++doc) {
      uint32_t end = 0;
      std::vector<std::pair<std::string, size_t>> tokens;
      for (size_t pos = 0; pos < len; ++pos) {
        if (rng() % 13 == 0) {
          tokens.push_back({std::string(MAX_TOKEN_LEN + 1, 'x'), pos});
          continue;
        }
        std::string word = "t" + std::to_string(rng() % (rng() % 2 ? 5 : 300));
        model[word][doc].push_back(static_cast<uint32_t>(pos));
        end = static_cast<uint32_t>(pos + 1);
        tokens.push_back({std::move(word), pos});
        ++kept;
      }
      IndexingPosition position;
      auto stream = stream_of(std::move(tokens));
      ASSERT_TRUE(writer.index_text(doc, stream, term, ctx, position));
      EXPECT_EQ(position.end_position, end + 1);
    }
    EXPECT_EQ(writer.total_num_tokens(), kept);
    std::vector<TermEntry> entries = term_entries(ctx);
    ASSERT_EQ(entries.size(), model.size());
    for (TermEntry& e : entries) e.term = e.term.subspan(4);
    const auto w = serialize_writer(writer, ctx, kPositions, entries);
    for (const auto& [word, docs] : model) {
      ASSERT_EQ(read_back(w, word, kPositions), expected_reads(docs, kPositions)) << word;
    }
  }
}

// One-byte tokens (spaces and punctuation marks, as some analyzers keep them) among words,
// behind a field head and a JSON head in one term index that starts at 4 slots and grows
// all along: every token is recorded as recording it on its own records it, the same
// terms, postings and table growth, a one-byte term of one head never standing for
// another head's, and a lone byte of 0x80 or above a term like any other. Each text ends
// with a new word and one-byte tokens met before in it, so that the table is due to grow
// at the end of some texts: it grows at the same point as recording token by token.
TEST(IndexText, OneByteTokensAreRecordedAsOnTheirOwn) {
  IndexingContext ctx;
  IndexingContext alone;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  SpecializedPostingsWriter<TfAndPositionRecorder> reference;
  std::mt19937 rng(11);
  const std::vector<std::string> one_byte = {" ", ".", "\n", "a", "Z", std::string(1, '\x7f'),
                                             std::string(1, '\x80'), std::string(1, '\xff')};
  for (DocId doc = 0; doc < 300; ++doc) {
    for (const bool json : {false, true}) {
      IndexingTerm term;
      if (json) {
        term.set_json_prefix(doc % 3, 's');
      } else {
        term.clear_with_field(Field(doc % 2));
      }
      const Bytes head(term.bytes().begin(), term.bytes().end());
      std::vector<std::pair<std::string, size_t>> tokens;
      std::vector<std::string> words = {" ", "."};
      // Later texts add one term each, so that every size the table grows at is met at
      // the end of a text.
      for (size_t i = doc < 20 ? rng() % 80 : 0; i > 0; --i) {
        words.push_back(rng() % 3 != 0 ? one_byte[rng() % one_byte.size()] : "w" + std::to_string(rng() % 500));
      }
      words.push_back("n" + std::to_string(doc) + (json ? "j" : ""));
      words.insert(words.end(), {" ", ".", " "});
      const size_t len = words.size();
      for (size_t pos = 0; pos < len; ++pos) {
        std::string token = words[pos];
        Bytes key = head;
        key.insert(key.end(), token.begin(), token.end());
        ASSERT_TRUE(reference.record_term(doc, static_cast<uint32_t>(pos), key, alone));
        tokens.push_back({std::move(token), pos});
      }
      IndexingPosition position;
      auto stream = stream_of(std::move(tokens));
      ASSERT_TRUE(writer.index_text(doc, stream, term, ctx, position));
      EXPECT_EQ(position.num_tokens, len);
      ASSERT_EQ(ctx.term_index.len(), alone.term_index.len()) << doc;
      ASSERT_EQ(ctx.mem_usage(), alone.mem_usage()) << doc;
    }
  }
  EXPECT_EQ(writer.total_num_tokens(), reference.total_num_tokens());
  const auto entries = term_entries(ctx);
  const auto reference_entries = term_entries(alone);
  ASSERT_EQ(entries.size(), reference_entries.size());
  const auto w = serialize_writer(writer, ctx, kPositions, entries);
  const auto r = serialize_writer(reference, alone, kPositions, reference_entries);
  for (const auto& e : reference_entries) {
    const std::string key(e.term.begin(), e.term.end());
    ASSERT_EQ(read_back(w, key, kPositions), read_back(r, key, kPositions)) << key;
  }
}

// The tokens before a refused position are recorded and counted; none after it.
TEST(IndexText, TokensBeforeARefusedPositionAreKept) {
  for (const size_t before : {0u, 3u, 16u, 40u}) {
    SCOPED_TRACE(before);
    IndexingContext ctx;
    SpecializedPostingsWriter<TfAndPositionRecorder> writer;
    IndexingTerm term;
    IndexingPosition position;
    std::vector<std::pair<std::string, size_t>> tokens;
    for (size_t i = 0; i < before; ++i) tokens.push_back({"k" + std::to_string(i), i});
    tokens.push_back({"refused", size_t{UINT32_MAX}});
    tokens.push_back({"after", 1});
    auto stream = stream_of(std::move(tokens));
    auto refused = writer.index_text(0, stream, term, ctx, position);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), common::IoErrorKind::InvalidInput);
    EXPECT_EQ(ctx.term_index.len(), before);
    EXPECT_EQ(writer.total_num_tokens(), before);
    EXPECT_EQ(position.num_tokens, before);
    EXPECT_EQ(position.end_position, before + 1);
  }
}

// The key buffer after a field head or a JSON path head, with tokens of every length
// that its short copies treat apart (and past its first capacity): each key is the head
// followed by exactly the token, whatever longer or shorter token came before.
TEST(IndexingTermKeys, EachTokenReplacesThePreviousOneAfterTheHead) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    IndexingTerm term;
    term.clear_with_field(Field(7));
    if (json) term.set_json_prefix(3, 's');
    const Bytes head(term.bytes().begin(), term.bytes().end());
    for (const size_t n : {size_t{40}, size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7},
                           size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17}, size_t{100}, size_t{1}, size_t{33}}) {
      SCOPED_TRACE(n);
      std::string token(n, ' ');
      for (size_t i = 0; i < n; ++i) token[i] = static_cast<char>('a' + (i * 7 + n) % 26);
      term.set_tail(head.size(), token);
      Bytes expected = head;
      expected.insert(expected.end(), token.begin(), token.end());
      ASSERT_EQ(Bytes(term.bytes().begin(), term.bytes().end()), expected);
      EXPECT_EQ(term.len(), expected.size());
    }
    term.truncate(head.size());
    EXPECT_EQ(Bytes(term.bytes().begin(), term.bytes().end()), head);
  }
}

TEST(JsonTerms, KeysJoinThePathAndTheTermBytes) {
  JsonTermKeys keys;
  const Bytes x = {0x73, 'x'};
  const auto k1 = keys.key(0, "a", x);
  EXPECT_EQ(Bytes(k1.begin(), k1.end()), (Bytes{0x61, 0x00, 0x73, 0x78}));
  const Bytes y = {0x75, 0, 0, 0, 0, 0, 0, 0, 1};
  const auto k2 = keys.key(0, "a", y);
  EXPECT_EQ(Bytes(k2.begin(), k2.end()), (Bytes{0x61, 0x00, 0x75, 0, 0, 0, 0, 0, 0, 0, 1}));
  const auto k3 = keys.key(1, std::string_view("b\0c", 3), x);
  EXPECT_EQ(Bytes(k3.begin(), k3.end()), (Bytes{'b', '0', 'c', 0x00, 0x73, 0x78}));
}

TEST(JsonTerms, TextKeepsTheFieldsRecorderOthersKeepDocuments) {
  const RecorderKind positions = RecorderKind::TfAndPosition;
  EXPECT_EQ(json_term_recorder_kind(Bytes{0x73, 'x'}, positions).value(), positions);
  for (uint8_t code : {0x62, 0x64, 0x66, 0x68, 0x69, 0x6A, 0x6F, 0x70, 0x75}) {
    EXPECT_EQ(json_term_recorder_kind(Bytes{code}, positions).value(), RecorderKind::DocId) << int(code);
  }
  for (const Bytes& bad : {Bytes{0x01}, Bytes{}}) {
    auto r = json_term_recorder_kind(bad, positions);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Invalid type code in JSON term");
  }
  EXPECT_EQ(recorder_kind_for(IndexRecordOption::WithFreqs), RecorderKind::TermFrequency);
}

}  // namespace
}  // namespace teralith
