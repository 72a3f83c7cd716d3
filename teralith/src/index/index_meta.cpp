/*
 * Converts index metadata between its in-memory form and the JSON text of the meta file, and loads
 * or replaces that file through a Directory. Loading goes from raw bytes through a UTF-8 check and
 * a JSON parse to an untracked record, and segments are registered with the inventory once that
 * whole record has been read. Saving serializes the metadata and writes it atomically between two
 * directory syncs. The key names set by the writing half must match the field tables of the
 * reading half, as they are spelled out separately in each.
 */
#include "teralith/index/index_meta.hpp"

#include "core/json_error.hpp"
#include "strict_json/json.hpp"
#include "teralith/schema/schema_json.hpp"
#include "utf8/utf8.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

namespace sj = strict_json;
using JsonResult = std::expected<void, sj::Error>;

// ---- Writing --------------------------------------------------------------------------

sj::Value settings_to_json(const IndexSettings& s) {
  sj::Value v = sj::Value::object();
  v.set("docstore_compression", sj::Value(compressor_name(s.docstore_compression)));
  // Written only when false. A file without the key reads back as the default of IndexSettings, so
  // that default has to stay true for a saved setting to survive the round trip.
  if (!s.docstore_compress_dedicated_thread) v.set("docstore_compress_dedicated_thread", sj::Value(false));
  v.set("docstore_blocksize", sj::Value::uint(s.docstore_blocksize));
  return v;
}

sj::Value segment_to_json(const SegmentMeta& meta) {
  sj::Value v = sj::Value::object();
  // The JSON holds the hyphenated form, while file names use the 32 digits without hyphens.
  // SegmentId::from_uuid_string accepts both.
  v.set("segment_id", sj::Value(meta.id().hyphenated_string()));
  v.set("max_doc", sj::Value::uint(meta.max_doc()));
  if (const auto& d = meta.deletes()) {
    sj::Value deletes = sj::Value::object();
    deletes.set("num_deleted_docs", sj::Value::uint(d->num_deleted_docs));
    deletes.set("opstamp", sj::Value::uint(d->opstamp));
    v.set("deletes", std::move(deletes));
  } else {
    // A segment without deletes gets an explicit null, which read_deletes maps back to an empty
    // optional.
    v.set("deletes", sj::Value::null());
  }
  return v;
}

// ---- Reading --------------------------------------------------------------------------

struct UntrackedIndexMeta {
  IndexSettings index_settings;
  // Plain records that no inventory tracks yet. load_metas hands them over only after the whole
  // file has been read, so a file that fails halfway registers nothing.
  std::vector<InnerSegmentMeta> segments;
  // Optional so that the record can exist before its schema has been read. load_metas dereferences
  // it without a check and relies on read_untracked to fail when the key is absent.
  std::optional<Schema> schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
};

std::expected<Compressor, sj::Error> read_compressor(const sj::Value& v) {
  // Tested before the list of known names, so that any string starting with "zstd", with or
  // without parameters after it, gets the message about the missing feature instead of a general
  // unknown-variant error.
  if (v.is_string() && v.as_string().starts_with("zstd")) {
    return std::unexpected(sj::custom("unsupported variant `zstd`, please enable Teralith's `zstd-compression` feature", v.end()));
  }
  // The position in this array is the value tested below: 0 is none, 1 is lz4. A third name would
  // also map to Lz4 unless the return line changes with it.
  static constexpr std::string_view kNames[] = {"none", "lz4"};
  const auto which = FW_TRY(sj::read_variant(v, kNames));
  return which == 0 ? Compressor::None : Compressor::Lz4;
}

std::expected<IndexSettings, sj::Error> read_settings(const sj::Value& v) {
  // The callback receives a field's position in this table, so the order here and the tests on `i`
  // must change together. All three are Defaulted, so older or shorter files without them can
  // still be read.
  static constexpr sj::Field kFields[] = {{"docstore_compression", sj::Presence::Defaulted},
                                          {"docstore_compress_dedicated_thread", sj::Presence::Defaulted},
                                          {"docstore_blocksize", sj::Presence::Defaulted}};
  // Starts from the defaults; keys missing from the JSON leave them in place.
  IndexSettings s;
  FW_TRY(sj::read_record(v, "struct IndexSettings", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                         [&](size_t i, const sj::Value& value) -> JsonResult {
                           if (i == 0) {
                             // FW_TRY inside the callback returns from the callback alone, which
                             // is why the callback yields a JsonResult and the surrounding
                             // read_record call is wrapped in FW_TRY too.
                             s.docstore_compression = FW_TRY(read_compressor(value));
                           } else if (i == 1) {
                             s.docstore_compress_dedicated_thread = FW_TRY(sj::read_bool(value));
                           } else {
                             s.docstore_blocksize = FW_TRY(sj::read_u64(value));
                           }
                           return {};
                         }));
  return s;
}

std::expected<std::optional<DeleteMeta>, sj::Error> read_deletes(const sj::Value& v) {
  // Null means no deletes and is a success with an empty optional, not an error. Anything else has
  // to be a full DeleteMeta record.
  if (v.is_null()) return std::optional<DeleteMeta>{};
  static constexpr sj::Field kFields[] = {{"num_deleted_docs"}, {"opstamp"}};
  DeleteMeta d;
  FW_TRY(sj::read_record(v, "struct DeleteMeta", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                         [&](size_t i, const sj::Value& value) -> JsonResult {
                           if (i == 0) {
                             // Read as 32 bits, like max_doc, since it counts documents of a
                             // single segment; the opstamp takes 64 bits.
                             d.num_deleted_docs = FW_TRY(sj::read_u32(value));
                           } else {
                             d.opstamp = FW_TRY(sj::read_u64(value));
                           }
                           return {};
                         }));
  return std::optional<DeleteMeta>(d);
}

std::expected<InnerSegmentMeta, sj::Error> read_segment(const sj::Value& v) {
  static constexpr sj::Field kFields[] = {{"segment_id"}, {"max_doc"}, {"deletes", sj::Presence::Optional}};
  // The id is a placeholder needed to construct the record; the value of the segment_id key
  // replaces it.
  InnerSegmentMeta meta{SegmentId::from_bytes({}), 0, std::nullopt};
  FW_TRY(sj::read_record(v, "struct InnerSegmentMeta", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                         [&](size_t i, const sj::Value& value) -> JsonResult {
                           if (i == 0) {
                             auto text = FW_TRY(sj::read_string(value));
                             auto id = SegmentId::from_uuid_string(text);
                             // from_uuid_string reports a plain string. Wrapping it with the
                             // position of the value turns it into a JSON error, so a bad id is
                             // reported the same way as any other malformed field.
                             if (!id) return std::unexpected(sj::custom(id.error(), value.end()));
                             meta.segment_id = *id;
                           } else if (i == 1) {
                             meta.max_doc = FW_TRY(sj::read_u32(value));
                           } else {
                             meta.deletes = FW_TRY(read_deletes(value));
                           }
                           return {};
                         }));
  return meta;
}

std::expected<UntrackedIndexMeta, sj::Error> read_untracked(const sj::Value& v) {
  static constexpr sj::Field kFields[] = {{"index_settings", sj::Presence::Defaulted},
                                          {"segments"},
                                          {"schema"},
                                          {"opstamp"},
                                          {"payload", sj::Presence::Optional}};
  UntrackedIndexMeta meta;
  FW_TRY(sj::read_record(
    v, "struct UntrackedIndexMeta", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
    [&](size_t i, const sj::Value& value) -> JsonResult {
      switch (i) {
        case 0: {
          meta.index_settings = FW_TRY(read_settings(value));
          return {};
        }
        case 1: {
          // The items are walked directly here, not through a read helper, so the type has to be
          // checked first. An empty array is valid and gives an index without segments.
          if (!value.is_array()) return std::unexpected(sj::invalid_type(value, "a sequence"));
          for (const auto& item : value.items()) {
            // The first bad segment ends the read; the ones already collected are dropped with the
            // local record. Segments keep their order from the file.
            auto segment = FW_TRY(read_segment(item));
            meta.segments.push_back(std::move(segment));
          }
          return {};
        }
        case 2: {
          meta.schema = FW_TRY(schema_from_json(value));
          return {};
        }
        case 3: {
          meta.opstamp = FW_TRY(sj::read_u64(value));
          return {};
        }
        default: {
          // A null payload is treated like a missing one and must be caught before read_string,
          // which wants a string.
          if (value.is_null()) return {};
          meta.payload = FW_TRY(sj::read_string(value));
          return {};
        }
      }
    }));
  return meta;
}

}  // namespace

// These names are what read_compressor looks up, so both lists have to agree. Every value other
// than None is written as lz4.
std::string_view compressor_name(Compressor compressor) { return compressor == Compressor::None ? "none" : "lz4"; }

IndexMeta IndexMeta::with_schema(Schema schema, IndexSettings settings) {
  // A fresh index has no segments, opstamp 0 and no payload.
  return IndexMeta{settings, {}, std::move(schema), 0, std::nullopt};
}

std::string IndexMeta::serialize() const {
  sj::Value v = sj::Value::object();
  v.set("index_settings", settings_to_json(index_settings));
  sj::Value segs = sj::Value::array();
  for (const auto& meta : segments) segs.push(segment_to_json(meta));
  v.set("segments", std::move(segs));
  v.set("schema", schema_to_json(schema));
  v.set("opstamp", sj::Value::uint(opstamp));
  // The test is on the optional, not on the text: an absent payload leaves the key out, while an
  // empty string is still written and comes back as an empty string.
  if (payload) v.set("payload", sj::Value(*payload));
  return sj::write_pretty(v);
}

Result<IndexMeta> load_metas(const Directory& directory, SegmentMetaInventory& inventory) {
  auto bytes = FW_TRY(directory.atomic_read(kMetaFileName));
  // Only a view: `bytes` must stay alive until the end, because the error path below quotes the
  // text again.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!utf8::is_valid(text)) {
    common::log_error("teralith::index::index", "Meta data is not valid utf8.");
    return std::unexpected(
        TeralithError::data_corruption(std::filesystem::path(kMetaFileName), "Meta file does not contain valid utf8 file."));
  }
  auto parsed = sj::parse(text);
  // Joins syntax errors from the parser and shape errors from read_untracked in one expected, so
  // both end in the same corruption report.
  auto untracked = parsed ? read_untracked(*parsed) : std::unexpected(parsed.error());
  if (!untracked) {
    return std::unexpected(TeralithError::data_corruption(
        std::filesystem::path(kMetaFileName), "Meta file cannot be deserialized. " + json_error_debug(untracked.error()) +
                                                  ". Content: " + common::debug_quoted(text)));
  }
  IndexMeta meta{untracked->index_settings, {}, std::move(*untracked->schema), untracked->opstamp,
                 std::move(untracked->payload)};
  // Tracking begins here, after the last step that can return an error, and keeps the order in
  // which the file lists the segments.
  for (auto& inner : untracked->segments) meta.segments.push_back(SegmentMeta::track(inventory, std::move(inner)));
  return meta;
}

Result<void> save_metas(const IndexMeta& metas, const Directory& directory) {
  // Logged as the segment updater, which every commit and merge saves through.
  constexpr std::string_view kSaveMetasLog = "teralith::indexer::segment_updater";
  common::log_info(kSaveMetasLog, "save metas");
  // The text is complete before the directory is touched, and the same string serves for the file
  // and for the log line.
  std::string text = metas.serialize();
  text += '\n';
  // The files the new meta names were synced when they were finished; their directory
  // entries become durable here, before meta.json starts naming them.
  FW_TRY(directory.sync_directory());
  FW_TRY(directory.atomic_write(
      kMetaFileName, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  // And the rename itself, before anything (garbage collection) relies on the new state.
  FW_TRY(directory.sync_directory());
  // Cuts off the newline added above. The text holds at least that newline, so the subtraction
  // cannot wrap.
  common::log_debug(kSaveMetasLog, [&] { return "Saved metas " + text.substr(0, text.size() - 1); });
  return {};
}

Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory) {
  // Uses the same sync, write, sync sequence as a later save; the first meta file simply lists no
  // segments.
  FW_TRY(save_metas(IndexMeta::with_schema(schema, settings), directory));
  FW_TRY(directory.sync_directory());
  return {};
}

}  // namespace teralith
