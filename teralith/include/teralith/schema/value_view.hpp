// ValueView: what a document value shows, whichever representation holds it (an
// OwnedValue tree or a CompactDoc's byte buffer). The indexer and the stored-document
// writer read values only through it.
//
// A view borrows the value it shows (texts, bytes and iterators point into it), except a
// pre-tokenized text, which is handed over as a copy.
//
// Thread safety: views are read-only; the viewed value must outlive them.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "teralith/schema/ipv6.hpp"
#include "teralith/tokenizer/tokenized_string.hpp"
#include "teralith_common/date_time.hpp"

namespace teralith {

class CompactDoc;
class OwnedValue;
class ValueView;

// The value kinds, in the order of OwnedValue's alternatives.
enum class ValueKind : uint8_t { Null, Str, PreTokStr, U64, I64, F64, Bool, Date, Facet, Bytes, Array, Object, IpAddr };

// The type byte of a compact document's nodes (in-memory only; the stored form numbers
// its types differently).
enum class CompactValueType : uint8_t {
  Null = 0, Str = 1, U64 = 2, I64 = 3, F64 = 4, Date = 5, Facet = 6, Bytes = 7,
  IpAddr = 8, Bool = 9, PreTokStr = 10, Object = 11, Array = 12,
};
inline constexpr uint8_t kMaxCompactValueType = 12;

// A node of a compact document: its type and its address (meaning depends on the type).
struct NodeRef {
  CompactValueType type = CompactValueType::Null;
  uint32_t addr = 0;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

// One value inside a compact document.
class CompactDocValue {
 public:
  CompactDocValue(const CompactDoc& doc, NodeRef node) : doc_(&doc), node_(node) {}
  NodeRef node() const { return node_; }
  ValueView as_value() const;
  // The text of a Str value, else none.
  std::optional<std::string_view> as_str() const;

 private:
  const CompactDoc* doc_;
  NodeRef node_;
};

// The elements of an array node. A type byte above 12 or an address that runs past the
// list ends the walk early.
class CompactDocArrayIter {
 public:
  CompactDocArrayIter(const CompactDoc& doc, std::span<const uint8_t> list) : doc_(&doc), list_(list) {}
  std::optional<CompactDocValue> next();

 private:
  const CompactDoc* doc_;
  std::span<const uint8_t> list_;
};

// The (key, value) entries of an object node; ends early like CompactDocArrayIter.
class CompactDocObjectIter {
 public:
  CompactDocObjectIter(const CompactDoc& doc, std::span<const uint8_t> list) : doc_(&doc), list_(list) {}
  std::optional<std::pair<std::string_view, CompactDocValue>> next();

 private:
  const CompactDoc* doc_;
  std::span<const uint8_t> list_;
};

class ArrayIter {
 public:
  explicit ArrayIter(std::span<const OwnedValue> owned);
  explicit ArrayIter(CompactDocArrayIter compact) : it_(compact) {}
  std::optional<ValueView> next();

 private:
  // The owned values still to come. Kept as two pointers: a span of a type still
  // incomplete here cannot be a variant alternative with every standard library.
  struct Owned {
    const OwnedValue* next;
    const OwnedValue* end;
  };
  std::variant<Owned, CompactDocArrayIter> it_;
};

class ObjectIter {
 public:
  explicit ObjectIter(std::span<const std::pair<std::string, OwnedValue>> owned);
  explicit ObjectIter(CompactDocObjectIter compact) : it_(compact) {}
  std::optional<std::pair<std::string_view, ValueView>> next();

 private:
  // As ArrayIter's.
  struct Owned {
    const std::pair<std::string, OwnedValue>* next;
    const std::pair<std::string, OwnedValue>* end;
  };
  std::variant<Owned, CompactDocObjectIter> it_;
};

struct FacetRef {
  std::string_view encoded;
};

class ValueView {
 public:
  using Repr = std::variant<std::monostate, std::string_view, PreTokenizedString, uint64_t, int64_t, double, bool,
                            common::DateTime, FacetRef, std::span<const uint8_t>, ArrayIter, ObjectIter, Ipv6Addr>;

  ValueView() = default;  // Null
  static ValueView null() { return ValueView(); }
  static ValueView str(std::string_view text) { return ValueView(Repr(std::in_place_index<1>, text)); }
  static ValueView pre_tok_str(PreTokenizedString p) { return ValueView(Repr(std::in_place_index<2>, std::move(p))); }
  static ValueView u64(uint64_t v) { return ValueView(Repr(std::in_place_index<3>, v)); }
  static ValueView i64(int64_t v) { return ValueView(Repr(std::in_place_index<4>, v)); }
  static ValueView f64(double v) { return ValueView(Repr(std::in_place_index<5>, v)); }
  static ValueView boolean(bool v) { return ValueView(Repr(std::in_place_index<6>, v)); }
  static ValueView date(common::DateTime v) { return ValueView(Repr(std::in_place_index<7>, v)); }
  static ValueView facet(std::string_view encoded) { return ValueView(Repr(std::in_place_index<8>, FacetRef{encoded})); }
  static ValueView bytes(std::span<const uint8_t> b) { return ValueView(Repr(std::in_place_index<9>, b)); }
  static ValueView array(ArrayIter it) { return ValueView(Repr(std::in_place_index<10>, std::move(it))); }
  static ValueView object(ObjectIter it) { return ValueView(Repr(std::in_place_index<11>, std::move(it))); }
  static ValueView ip_addr(Ipv6Addr a) { return ValueView(Repr(std::in_place_index<12>, a)); }

  ValueKind kind() const { return static_cast<ValueKind>(repr_.index()); }
  bool is_leaf() const { return kind() != ValueKind::Array && kind() != ValueKind::Object; }

  // The payload of the matching kind, else none.
  std::optional<std::string_view> as_str() const { return get<1>(); }
  const PreTokenizedString* as_pre_tok_str() const { return std::get_if<2>(&repr_); }
  std::optional<uint64_t> as_u64() const { return get<3>(); }
  std::optional<int64_t> as_i64() const { return get<4>(); }
  std::optional<double> as_f64() const { return get<5>(); }
  std::optional<bool> as_bool() const { return get<6>(); }
  std::optional<common::DateTime> as_date() const { return get<7>(); }
  std::optional<std::string_view> as_facet() const {
    if (auto f = get<8>()) return f->encoded;
    return std::nullopt;
  }
  std::optional<std::span<const uint8_t>> as_bytes() const { return get<9>(); }
  std::optional<Ipv6Addr> as_ip_addr() const { return get<12>(); }
  // A fresh iterator over the elements or entries (a view can be walked more than once).
  std::optional<ArrayIter> as_array() const { return get<10>(); }
  std::optional<ObjectIter> as_object() const { return get<11>(); }

 private:
  explicit ValueView(Repr repr) : repr_(std::move(repr)) {}
  template <size_t I>
  std::optional<std::variant_alternative_t<I, Repr>> get() const {
    if (const auto* p = std::get_if<I>(&repr_)) return *p;
    return std::nullopt;
  }
  Repr repr_;
};

}  // namespace teralith
