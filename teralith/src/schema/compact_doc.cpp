/*
 * Stores a document as one byte buffer of values plus a short list of fields pointing into it. A
 * value is named by a NodeRef, its type and a 32-bit address; arrays and objects are themselves
 * length-prefixed lists of such references, written after their children. Building only appends,
 * so addresses stay valid, while reading follows them and yields views into the buffer. Such
 * views, and the values that refer to the document, must not outlive it, and a later push may move
 * the buffer from under text already handed out.
 */
#include "teralith/schema/compact_doc.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/bytes_as_text.hpp"
#include "schema/little_endian.hpp"
#include "teralith/schema/document_deserializer.hpp"
#include "teralith_common/vint.hpp"

namespace teralith {

namespace {

constexpr uint64_t kMaxAddress = std::numeric_limits<uint32_t>::max();
const char* const kFieldIdTooLarge = "support only up to u16::MAX field ids";
const char* const kDocumentTooLarge = "document too large: its values need more than 4 GiB";

// Needs at least eight bytes. It goes from the last byte to the first, so the bytes 1, 2 and six
// zeros give 2 * 256 + 1 = 513.
uint64_t get_u64_le(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<size_t>(i)];
  return v;
}

// Room left after a value that outgrows the node data: a document is mostly one long text
// and a few short values (a path, a title, a date), which then fit without moving it.
constexpr size_t kRoomAfterLongValue = 256;

// `bytes` must not point into `out`, since growing the vector would free them before they are
// copied.
void put_len_prefixed(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  // The vector's own doubling would copy a long text once more for the next short value,
  // into fresh memory twice its size.
  const size_t needed = out.size() + common::VInt::kMaxBytes + bytes.size();
  // The larger of two sizes is taken. A long text landing in a small buffer gets its own size plus
  // the spare room; a short value that overflows a full buffer of 1,000,000 bytes grows it by
  // half, to 1,500,000, so many short values don't each cause a copy.
  if (needed > out.capacity()) out.reserve(std::max(needed + kRoomAfterLongValue, out.size() + out.size() / 2));
  common::VInt::serialize_into_vec(bytes.size(), out);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const uint8_t> as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The length-prefixed bytes at `addr`; empty when they do not lie inside `data`, which
// can only happen if the document's own invariants are broken.
std::span<const uint8_t> read_len_prefixed(std::span<const uint8_t> data, uint32_t addr) {
  if (addr > data.size()) return {};
  std::span<const uint8_t> cursor = data.subspan(addr);
  const auto len = common::VInt::deserialize(cursor);
  // deserialize has moved the cursor past the length, so what remains is compared with the payload
  // alone.
  if (!len || *len > cursor.size()) return {};
  return cursor.first(static_cast<size_t>(*len));
}

std::span<const uint8_t> read_fixed(std::span<const uint8_t> data, uint32_t addr, size_t n) {
  // The address is tested first because the subtraction is unsigned: with 8 bytes of data and
  // address 10 it would wrap to a huge number and pass.
  if (addr > data.size() || data.size() - addr < n) return {};
  return data.subspan(addr, n);
}

// One (type byte, VInt address) pair from the front of a node list.
std::optional<NodeRef> read_node_ref(std::span<const uint8_t>& list) {
  // The type byte is checked before the cast, so later switches see only known types.
  if (list.empty() || list[0] > kMaxCompactValueType) return std::nullopt;
  const auto type = static_cast<CompactValueType>(list[0]);
  std::span<const uint8_t> cursor = list.subspan(1);
  const auto addr = common::VInt::deserialize(cursor);
  if (!addr || *addr > kMaxAddress) return std::nullopt;
  // `list` moves on only once the whole pair has been read; on failure it is left as it was and
  // the iterators clear it themselves.
  list = cursor;
  return NodeRef{type, static_cast<uint32_t>(*addr)};
}

}  // namespace

// ---- Walking ---------------------------------------------------------------------------

ValueView CompactDocValue::as_value() const {
  const std::span<const uint8_t> data(doc_->node_data_);
  const uint32_t addr = node_.addr;
  switch (node_.type) {
    case CompactValueType::Null: return ValueView::null();
    case CompactValueType::Bool: return ValueView::boolean(addr != 0);
    case CompactValueType::Str: return ValueView::str(as_text(read_len_prefixed(data, addr)));
    case CompactValueType::Facet: return ValueView::facet(as_text(read_len_prefixed(data, addr)));
    case CompactValueType::Bytes: return ValueView::bytes(read_len_prefixed(data, addr));
    case CompactValueType::U64:
    case CompactValueType::I64:
    case CompactValueType::Date:
    case CompactValueType::F64: {
      const auto b = read_fixed(data, addr, 8);
      // read_fixed returns either all eight bytes or none, so an address outside the data reads as
      // zero.
      const uint64_t v = b.empty() ? 0 : get_u64_le(b);
      if (node_.type == CompactValueType::U64) return ValueView::u64(v);
      if (node_.type == CompactValueType::I64) return ValueView::i64(static_cast<int64_t>(v));
      if (node_.type == CompactValueType::Date) return ValueView::date(common::DateTime::from_timestamp_nanos(static_cast<int64_t>(v)));
      return ValueView::f64(std::bit_cast<double>(v));
    }
    case CompactValueType::IpAddr: {
      const auto b = read_fixed(data, addr, 16);
      Ipv6Addr ip;
      // add_leaf writes the octets last to first, and this undoes it.
      for (size_t i = 0; i < b.size(); ++i) ip.octets[15 - i] = b[i];
      return ValueView::ip_addr(ip);
    }
    case CompactValueType::PreTokStr: {
      // Only ever holds what add_leaf wrote, so the text always reads back.
      auto value = PreTokenizedString::from_json(as_text(read_len_prefixed(data, addr)));
      return ValueView::pre_tok_str(value ? std::move(*value) : PreTokenizedString{});
    }
    case CompactValueType::Array: return ValueView::array(ArrayIter(CompactDocArrayIter(*doc_, read_len_prefixed(data, addr))));
    case CompactValueType::Object:
      return ValueView::object(ObjectIter(CompactDocObjectIter(*doc_, read_len_prefixed(data, addr))));
  }
  return ValueView::null();
}

std::optional<std::string_view> CompactDocValue::as_str() const {
  // Only Str qualifies: a facet also holds text but gives nullopt here.
  if (node_.type != CompactValueType::Str) return std::nullopt;
  return as_text(read_len_prefixed(doc_->node_data_, node_.addr));
}

std::optional<CompactDocValue> CompactDocArrayIter::next() {
  const auto node = read_node_ref(list_);
  if (!node) {
    // Clearing the list makes the end final: a reference that can't be read stops the walk, and
    // further calls keep returning nullopt.
    list_ = {};
    return std::nullopt;
  }
  return CompactDocValue(*doc_, *node);
}

std::optional<std::pair<std::string_view, CompactDocValue>> CompactDocObjectIter::next() {
  const auto key = read_node_ref(list_);
  // Keys and values alternate in the list, so two references are read per entry; a key without a
  // value ends the walk.
  const auto value = key ? read_node_ref(list_) : std::nullopt;
  if (!value) {
    list_ = {};
    return std::nullopt;
  }
  const std::string_view key_text = as_text(read_len_prefixed(doc_->node_data_, key->addr));
  return std::pair{key_text, CompactDocValue(*doc_, *value)};
}

// ---- Building --------------------------------------------------------------------------

CompactDoc::CompactDoc() : CompactDoc(Reserve{1024}) {}

// Both figures are only starting capacities; a document can grow past them.
CompactDoc::CompactDoc(Reserve reserve) {
  node_data_.reserve(reserve.node_bytes);
  field_values_.reserve(4);
}

CompactDoc CompactDoc::with_capacity(size_t node_bytes) { return CompactDoc(Reserve{node_bytes}); }

// Seven bytes: field id in two, type in one, address in four, low byte first. A struct of the same
// parts would usually be padded to eight. Field 258 is stored as 2 and 1, and field_value reads it
// back as 2 | 1 << 8.
CompactDoc::FieldNodeRef CompactDoc::pack(uint16_t field, NodeRef node) {
  return {static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(node.type),
          static_cast<uint8_t>(node.addr), static_cast<uint8_t>(node.addr >> 8), static_cast<uint8_t>(node.addr >> 16),
          static_cast<uint8_t>(node.addr >> 24)};
}

std::pair<Field, CompactDocValue> CompactDoc::field_value(size_t i) const {
  const FieldNodeRef& r = field_values_[i];
  const uint16_t field = static_cast<uint16_t>(r[0] | r[1] << 8);
  const uint32_t addr = static_cast<uint32_t>(r[3]) | static_cast<uint32_t>(r[4]) << 8 |
                        static_cast<uint32_t>(r[5]) << 16 | static_cast<uint32_t>(r[6]) << 24;
  return {Field(field), CompactDocValue(*this, NodeRef{static_cast<CompactValueType>(r[2]), addr})};
}

// Scans in the order the values were pushed, so for a field with several values the earliest one
// wins.
std::optional<CompactDocValue> CompactDoc::get_first(Field field) const {
  for (const auto& [f, value] : field_values()) {
    if (f == field) return value;
  }
  return std::nullopt;
}

std::expected<NodeRef, std::string> CompactDoc::add_leaf(const ValueView& leaf) {
  const uint64_t offset = node_data_.size();
  // Only the start of a value must fit in 32 bits, as only that is stored in a reference.
  if (offset > kMaxAddress) return std::unexpected(kDocumentTooLarge);
  // `offset` was taken before anything was written, so the reference names the first byte of the
  // value, which for prefixed types is its length.
  const auto at = [&](CompactValueType type) { return NodeRef{type, static_cast<uint32_t>(offset)}; };
  switch (leaf.kind()) {
    case ValueKind::Null: return NodeRef{CompactValueType::Null, 0};
    // The address field carries the value itself, so a bool adds nothing to the node data.
    case ValueKind::Bool: return NodeRef{CompactValueType::Bool, *leaf.as_bool() ? 1u : 0u};
    case ValueKind::Str: put_len_prefixed(node_data_, as_bytes(*leaf.as_str())); return at(CompactValueType::Str);
    case ValueKind::Facet: put_len_prefixed(node_data_, as_bytes(*leaf.as_facet())); return at(CompactValueType::Facet);
    case ValueKind::Bytes: put_len_prefixed(node_data_, *leaf.as_bytes()); return at(CompactValueType::Bytes);
    case ValueKind::U64: put_u64_le(node_data_, *leaf.as_u64()); return at(CompactValueType::U64);
    // The cast to unsigned keeps the bit pattern, and as_value casts back, so negative numbers
    // survive the trip.
    case ValueKind::I64: put_u64_le(node_data_, static_cast<uint64_t>(*leaf.as_i64())); return at(CompactValueType::I64);
    case ValueKind::Date:
      put_u64_le(node_data_, static_cast<uint64_t>(leaf.as_date()->into_timestamp_nanos()));
      return at(CompactValueType::Date);
    case ValueKind::F64: put_u64_le(node_data_, std::bit_cast<uint64_t>(*leaf.as_f64())); return at(CompactValueType::F64);
    case ValueKind::IpAddr: {
      const Ipv6Addr ip = *leaf.as_ip_addr();
      for (size_t i = 0; i < 16; ++i) node_data_.push_back(ip.octets[15 - i]);
      return at(CompactValueType::IpAddr);
    }
    case ValueKind::PreTokStr:
      put_len_prefixed(node_data_, as_bytes(leaf.as_pre_tok_str()->to_json()));
      return at(CompactValueType::PreTokStr);
    case ValueKind::Array:
    case ValueKind::Object: break;
  }
  return std::unexpected("not a leaf value");
}

// Recurses into arrays and objects. Adding ["hi", true] to an empty document, with one-byte VInts,
// puts the text at 0 to 2 behind its length; the list, holding Str at 0 and Bool with 1, goes to
// address 3, and the result is an Array reference to 3.
std::expected<NodeRef, std::string> CompactDoc::add(const ValueView& value) {
  if (value.is_leaf()) return add_leaf(value);
  // Children first, then the list that points at them.
  std::vector<uint8_t> list;
  // References gather in a separate buffer because the children write to the node data in the
  // meantime, and the list has to end up in one piece.
  const auto append_ref = [&](NodeRef node) {
    list.push_back(static_cast<uint8_t>(node.type));
    common::VInt::serialize_into_vec(node.addr, list);
  };
  CompactValueType type;
  if (auto elements = value.as_array()) {
    type = CompactValueType::Array;
    while (auto element = elements->next()) {
      auto node = add(*element);
      // On failure the children already written stay in the node data with nothing pointing at
      // them.
      if (!node) return node;
      append_ref(*node);
    }
  } else {
    type = CompactValueType::Object;
    auto entries = value.as_object();
    while (auto entry = entries->next()) {
      // The key is stored as an ordinary string, again for each entry, so a key repeated across
      // objects takes space each time.
      auto key = add_leaf(ValueView::str(entry->first));
      if (!key) return key;
      auto node = add(entry->second);
      if (!node) return node;
      append_ref(*key);
      append_ref(*node);
    }
  }
  // Read only now: the children have moved the end of the node data since the call began.
  const uint64_t offset = node_data_.size();
  if (offset > kMaxAddress) return std::unexpected(kDocumentTooLarge);
  put_len_prefixed(node_data_, list);
  return NodeRef{type, static_cast<uint32_t>(offset)};
}

std::expected<void, std::string> CompactDoc::push(Field field, const ValueView& value) {
  // pack keeps two bytes for the field, so 65535 is the highest id. Checking first means a refused
  // field writes nothing.
  if (field.field_id() > std::numeric_limits<uint16_t>::max()) return std::unexpected(kFieldIdTooLarge);
  auto node = add(value);
  if (!node) return std::unexpected(std::move(node.error()));
  // The field is listed only after its value is complete, so a failed push never shows up as a
  // field.
  field_values_.push_back(pack(static_cast<uint16_t>(field.field_id()), *node));
  return {};
}

Result<void> CompactDoc::push_field_value(Field field, const ValueView& value) {
  auto pushed = push(field, value);
  if (!pushed) return std::unexpected(TeralithError::invalid_argument(std::move(pushed.error())));
  return {};
}

// Stores the value without attaching it to a field; the caller has to keep the returned reference
// to reach it.
Result<NodeRef> CompactDoc::add_value(const ValueView& value) {
  auto node = add(value);
  if (!node) return std::unexpected(TeralithError::invalid_argument(std::move(node.error())));
  return *node;
}

// Each turn asks for a text field first and falls back to next_field for the other kinds; only
// when that has nothing either is the document complete. Fields keep their stored order, and the
// first error discards what was read so far.
std::expected<CompactDoc, DeserializeError> CompactDoc::deserialize(BinaryDocumentDeserializer& reader) {
  CompactDoc doc;
  while (true) {
    // Texts, nearly all of a stored document, go from the stored bytes straight into the
    // document rather than through a string of their own.
    auto text = reader.next_str_field();
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text) {
      auto pushed = doc.push((*text)->first, ValueView::str((*text)->second));
      if (!pushed) return std::unexpected(DeserializeError::custom(std::move(pushed.error())));
      continue;
    }
    auto next = reader.next_field();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return doc;
    auto& [field, value] = **next;
    auto pushed = doc.push(field, value.as_value());
    if (!pushed) return std::unexpected(DeserializeError::custom(std::move(pushed.error())));
  }
}

}  // namespace teralith
