#include "teralith_fst/builder.hpp"
#include "teralith_common/try.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <utility>

#include "teralith_common/compare_bytes.hpp"
#include "teralith_stacker/huge_pages.hpp"

namespace teralith::fst {
namespace {

constexpr size_t kRegistryBuckets = 10'000;
constexpr size_t kRegistryCellsPerBucket = 2;
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct BuilderNode {
  bool is_final = false;
  uint64_t final_output = 0;
  std::vector<FstTransition> trans;

  friend bool operator==(const BuilderNode&, const BuilderNode&) = default;
};

struct PendingTransition {
  uint8_t inp;
  uint64_t out;
};

struct UnfinishedNode {
  BuilderNode node;
  std::optional<PendingTransition> last;
};

// Smallest number of bytes (1 to 8) that holds v; 1 also for 0.
uint8_t pack_size(uint64_t v) {
  uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

uint64_t delta_of(uint64_t node_addr, uint64_t target) {
  return target == EMPTY_ADDRESS ? 0 : node_addr - target;
}

void put_uint(std::vector<uint8_t>& out, uint64_t v, uint8_t width) {
  for (uint8_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 10,000 × 2 cells bound the sharing. Buckets are allocated a chunk of eight at a
// time when a node first hashes into the chunk, so that a small dictionary, whose few
// nodes land in buckets scattered over the whole table, builds and frees little more than
// the buckets it uses (with large chunks, each small segment's dictionaries filled and
// freed megabytes, and the freed memory went back to the system to be faulted in again).
// Once kChunksBeforeSlab chunks are in use the dictionary is a large one, which ends up
// touching most buckets: the chunks still missing are all placed at once in one mapping
// of 2 MiB pages (the whole table fits in one), a fault or two where the heap took one
// per 4 KiB.
// A bucket's two cells are told apart by a head of 32 bytes, two to a cache line: the
// cells' hashes and addresses and which of the two was used last. Most nodes of a large
// dictionary are new, and a lookup that finds no equal hash reads that one line, where
// whole cells (a few lines each) were read before; the cells stay where they are, the
// head naming the most recent. A cell holds a node of up to kInlineTransitions
// transitions (most nodes) in place; larger ones spill into a vector that the cell keeps
// for reuse.
class Registry {
 public:
  static constexpr size_t kInlineTransitions = 2;

  struct Cell {
    uint64_t final_output = 0;
    bool is_final = false;
    uint32_t num_trans = 0;
    std::array<FstTransition, kInlineTransitions> inline_trans{};
    std::vector<FstTransition> spilled;

    std::span<const FstTransition> trans() const {
      return num_trans <= kInlineTransitions ? std::span<const FstTransition>(inline_trans.data(), num_trans)
                                             : std::span<const FstTransition>(spilled);
    }
    bool holds(const BuilderNode& node) const {
      if (is_final != node.is_final || final_output != node.final_output || num_trans != node.trans.size()) {
        return false;
      }
      const std::span<const FstTransition> mine = trans();
      return std::equal(mine.begin(), mine.end(), node.trans.begin());
    }
    void assign(const BuilderNode& node) {
      is_final = node.is_final;
      final_output = node.final_output;
      num_trans = static_cast<uint32_t>(node.trans.size());
      if (num_trans <= kInlineTransitions) {
        std::copy(node.trans.begin(), node.trans.end(), inline_trans.begin());
      } else {
        spilled.assign(node.trans.begin(), node.trans.end());
      }
    }
  };
  // The low half of each cell's node hash (the bucket comes from the whole of it; the
  // nodes are compared in full on equal halves), each cell's address (NONE_ADDRESS until
  // its node is written), and the cell used last.
  struct Head {
    std::array<uint32_t, kRegistryCellsPerBucket> hash{};
    std::array<uint64_t, kRegistryCellsPerBucket> addr{NONE_ADDRESS, NONE_ADDRESS};
    uint8_t newest = 0;
  };
  static_assert(sizeof(Head) == 32);
  static_assert(kRegistryCellsPerBucket == 2);

  struct Lookup {
    std::optional<uint64_t> found;
    uint64_t* addr = nullptr;  // on a miss: where the node's address goes once it is written
  };

  Lookup find(const BuilderNode& node) {
    const uint64_t h = hash(node);
    const size_t index = static_cast<size_t>(h % kRegistryBuckets);
    Chunk*& chunk = chunks_[index / kBucketsPerChunk];
    if (chunk == nullptr) [[unlikely]] chunk = new_chunk(index / kBucketsPerChunk);
    Head& head = chunk->heads[index % kBucketsPerChunk];
    std::array<Cell, kRegistryCellsPerBucket>& cells = chunk->cells[index % kBucketsPerChunk];
    const auto low = static_cast<uint32_t>(h);
    // The most recent cell first, as a least-recently-used pair is searched.
    for (const uint8_t i : {head.newest, static_cast<uint8_t>(1 - head.newest)}) {
      if (head.hash[i] == low && head.addr[i] != NONE_ADDRESS && cells[i].holds(node)) {
        head.newest = i;
        return {head.addr[i], nullptr};
      }
    }
    // The least recently used cell (its spilled storage too) takes the node and becomes
    // the most recent.
    const auto victim = static_cast<uint8_t>(1 - head.newest);
    head.hash[victim] = low;
    head.addr[victim] = NONE_ADDRESS;
    cells[victim].assign(node);
    head.newest = victim;
    return {std::nullopt, &head.addr[victim]};
  }

 private:
  static constexpr size_t kBucketsPerChunk = 8;
  struct alignas(64) Chunk {
    std::array<Head, kBucketsPerChunk> heads;
    std::array<std::array<Cell, kRegistryCellsPerBucket>, kBucketsPerChunk> cells;
  };

  static uint64_t hash(const BuilderNode& node) {
    uint64_t h = kFnvOffset;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * kFnvPrime; };
    mix(node.is_final ? 1 : 0);
    mix(node.final_output);
    for (const auto& t : node.trans) {
      mix(t.inp);
      mix(t.out);
      mix(t.addr);
    }
    return h;
  }

  static constexpr size_t kNumChunks = (kRegistryBuckets + kBucketsPerChunk - 1) / kBucketsPerChunk;
  static constexpr size_t kChunkBytes = sizeof(Chunk);
  static constexpr size_t kChunksBeforeSlab = 128;
  static_assert(kNumChunks * kChunkBytes <= stacker::kHugePageSize);

  struct Unmap {
    void operator()(uint8_t* p) const { stacker::unmap_huge_pages(p, kNumChunks * kChunkBytes); }
  };

  // The memory of chunk `c`, which no node has reached before.
  Chunk* new_chunk(size_t c) {
    if (heap_chunks_.size() >= kChunksBeforeSlab && !slab_refused_ && slab_ == nullptr) place_rest_in_slab();
    if (chunks_[c] != nullptr) return chunks_[c];
    heap_chunks_.push_back(std::make_unique<Chunk>());
    return heap_chunks_.back().get();
  }

  // Every chunk not yet in use, each at its own place in one mapping.
  void place_rest_in_slab() {
    uint8_t* slab = stacker::map_huge_pages(kNumChunks * kChunkBytes, true);
    if (slab == nullptr) {
      slab_refused_ = true;  // the heap still serves
      return;
    }
    slab_.reset(slab);
    for (size_t c = 0; c < kNumChunks; ++c) {
      if (chunks_[c] != nullptr) continue;
      Chunk* chunk = reinterpret_cast<Chunk*>(slab + c * kChunkBytes);
      std::uninitialized_value_construct_n(chunk, 1);
      chunks_[c] = chunk;
    }
  }

  bool in_slab(const Chunk* chunk) const {
    const auto* p = reinterpret_cast<const uint8_t*>(chunk);
    return slab_ != nullptr && p >= slab_.get() && p < slab_.get() + kNumChunks * kChunkBytes;
  }

 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry() {
    for (Chunk* chunk : chunks_) {
      if (chunk != nullptr && in_slab(chunk)) std::destroy_at(chunk);
    }
  }

 private:
  std::vector<std::unique_ptr<Chunk>> heap_chunks_;
  std::unique_ptr<uint8_t, Unmap> slab_;
  bool slab_refused_ = false;
  std::vector<Chunk*> chunks_ = std::vector<Chunk*>(kNumChunks, nullptr);
};

}  // namespace

struct FstBuilder::Impl {
  std::unique_ptr<common::Write> sink;
  uint64_t written = 0;
  std::vector<UnfinishedNode> unfinished;
  Registry registry;
  std::optional<std::vector<uint8_t>> last_key;
  uint64_t last_addr = NONE_ADDRESS;
  uint64_t len = 0;
  // Written nodes not yet handed to the sink: most nodes are a few bytes, and a sink
  // call for each cost more than encoding them.
  std::vector<uint8_t> scratch;
  std::vector<std::vector<FstTransition>> spare;

  static constexpr size_t kSinkBatchBytes = 16 * 1024;

  Result<void> flush_scratch() {
    FW_TRY(sink->write_all(scratch));
    scratch.clear();
    return {};
  }

  // Writes `bytes` after every node so far, all of it through to the sink.
  Result<void> write(std::span<const uint8_t> bytes) {
    scratch.insert(scratch.end(), bytes.begin(), bytes.end());
    written += bytes.size();
    return flush_scratch();
  }

  Result<void> check_order(std::span<const uint8_t> key) {
    if (!last_key) return {};
    const auto cmp = common::compare_bytes(*last_key, key);
    if (cmp == 0) return std::unexpected(raw::Error::duplicate_key(key));
    if (cmp > 0) return std::unexpected(raw::Error::out_of_order(*last_key, key));
    return {};
  }

  // Walks the common prefix of `key` with the pending path, splitting outputs on the
  // way; returns its length and the part of `out` still to place.
  std::pair<size_t, uint64_t> common_prefix_and_set_output(std::span<const uint8_t> key, uint64_t out) {
    size_t i = 0;
    while (i < key.size()) {
      auto& last = unfinished[i].last;
      if (!last || last->inp != key[i]) break;
      const uint64_t common = std::min(last->out, out);
      const uint64_t excess = last->out - common;
      out -= common;
      last->out = common;
      if (excess != 0) add_output_prefix(unfinished[i + 1], excess);
      ++i;
    }
    return {i, out};
  }

  static void add_output_prefix(UnfinishedNode& u, uint64_t prefix) {
    if (u.node.is_final) u.node.final_output += prefix;
    for (auto& t : u.node.trans) t.out += prefix;
    if (u.last) u.last->out += prefix;
  }

  void add_suffix(std::span<const uint8_t> suffix, uint64_t out) {
    unfinished.back().last = PendingTransition{suffix[0], out};
    for (size_t i = 1; i < suffix.size(); ++i) {
      unfinished.push_back(UnfinishedNode{BuilderNode{false, 0, spare_transitions()}, PendingTransition{suffix[i], 0}});
    }
    unfinished.push_back(UnfinishedNode{BuilderNode{true, 0, spare_transitions()}, std::nullopt});
  }

  // Every key pushes and compiles nodes: their transition lists are handed on from
  // compiled nodes to new ones instead of being allocated for each.
  std::vector<FstTransition> spare_transitions() {
    if (spare.empty()) return {};
    std::vector<FstTransition> trans = std::move(spare.back());
    spare.pop_back();
    trans.clear();
    return trans;
  }

  Result<void> compile_from(size_t depth) {
    uint64_t addr = NONE_ADDRESS;
    while (unfinished.size() > depth + 1) {
      UnfinishedNode u = std::move(unfinished.back());
      unfinished.pop_back();
      if (addr != NONE_ADDRESS && u.last) {
        u.node.trans.push_back(FstTransition{u.last->inp, u.last->out, addr});
      }
      addr = FW_TRY(compile(u.node));
      spare.push_back(std::move(u.node.trans));
    }
    auto& top = unfinished.back();
    if (addr != NONE_ADDRESS && top.last) {
      top.node.trans.push_back(FstTransition{top.last->inp, top.last->out, addr});
      top.last.reset();
    }
    return {};
  }

  Result<uint64_t> compile(const BuilderNode& node) {
    if (node.is_final && node.trans.empty() && node.final_output == 0) return EMPTY_ADDRESS;
    const auto lookup = registry.find(node);
    if (lookup.found) return *lookup.found;
    FW_TRY(write_node(node));
    last_addr = written - 1;
    *lookup.addr = last_addr;
    return last_addr;
  }

  Result<void> write_node(const BuilderNode& node) {
    if (node.trans.size() > 256) return std::unexpected(raw::Error::format());  // cannot happen
    const uint64_t start = written;
    const size_t before = scratch.size();
    if (node.trans.size() == 1 && !node.is_final) {
      write_single(node.trans[0], start);
    } else {
      write_general(node, start);
    }
    written += scratch.size() - before;
    if (scratch.size() >= kSinkBatchBytes) return flush_scratch();
    return {};
  }

  void write_single(const FstTransition& t, uint64_t start) {
    const uint8_t code = common_idx(t.inp);
    if (t.addr == last_addr && t.out == 0) {
      if (code == 0) scratch.push_back(t.inp);
      scratch.push_back(static_cast<uint8_t>(0b1100'0000 | code));
      return;
    }
    const uint8_t out_width = t.out == 0 ? 0 : pack_size(t.out);
    const uint64_t delta = delta_of(start, t.addr);
    const uint8_t addr_width = pack_size(delta);
    put_uint(scratch, t.out, out_width);
    put_uint(scratch, delta, addr_width);
    scratch.push_back(static_cast<uint8_t>(addr_width << 4 | out_width));
    if (code == 0) scratch.push_back(t.inp);
    scratch.push_back(static_cast<uint8_t>(0b1000'0000 | code));
  }

  void write_general(const BuilderNode& node, uint64_t start) {
    const size_t n = node.trans.size();
    bool any_output = node.is_final && node.final_output != 0;
    uint8_t out_width = pack_size(node.final_output);
    uint8_t addr_width = 0;
    for (const auto& t : node.trans) {
      any_output = any_output || t.out != 0;
      out_width = std::max(out_width, pack_size(t.out));
      addr_width = std::max(addr_width, pack_size(delta_of(start, t.addr)));
    }
    if (!any_output) out_width = 0;
    if (node.is_final && out_width > 0) put_uint(scratch, node.final_output, out_width);
    if (out_width > 0) {
      for (size_t i = n; i-- > 0;) put_uint(scratch, node.trans[i].out, out_width);
    }
    for (size_t i = n; i-- > 0;) put_uint(scratch, delta_of(start, node.trans[i].addr), addr_width);
    for (size_t i = n; i-- > 0;) scratch.push_back(node.trans[i].inp);
    if (n > 32) {
      uint8_t index[256];
      std::fill(std::begin(index), std::end(index), uint8_t{255});
      for (size_t i = 0; i < n; ++i) index[node.trans[i].inp] = static_cast<uint8_t>(i);
      scratch.insert(scratch.end(), std::begin(index), std::end(index));
    }
    scratch.push_back(static_cast<uint8_t>(addr_width << 4 | out_width));
    if (n == 0 || n >= 64) scratch.push_back(n == 256 ? 1 : static_cast<uint8_t>(n));
    uint8_t state = node.is_final ? 0b0100'0000 : 0;
    if (n >= 1 && n <= 63) state |= static_cast<uint8_t>(n);
    scratch.push_back(state);
  }
};

FstBuilder::FstBuilder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FstBuilder::FstBuilder(FstBuilder&&) noexcept = default;
FstBuilder& FstBuilder::operator=(FstBuilder&&) noexcept = default;
FstBuilder::~FstBuilder() = default;

Result<FstBuilder> FstBuilder::create(std::unique_ptr<common::Write> sink, uint64_t ty) {
  auto impl = std::make_unique<Impl>();
  impl->sink = std::move(sink);
  impl->unfinished.reserve(64);
  impl->unfinished.push_back(UnfinishedNode{});
  std::vector<uint8_t> header;
  put_uint(header, FST_API_VERSION, 8);
  put_uint(header, ty, 8);
  FW_TRY(impl->write(header));
  return FstBuilder(std::move(impl));
}

uint64_t FstBuilder::len() const { return impl_->len; }
uint64_t FstBuilder::bytes_written() const { return impl_->written; }

Result<void> FstBuilder::insert(std::span<const uint8_t> key, uint64_t output) {
  Impl& b = *impl_;
  FW_TRY(b.check_order(key));
  if (b.last_key) {
    b.last_key->assign(key.begin(), key.end());
  } else {
    b.last_key.emplace(key.begin(), key.end());
  }
  if (key.empty()) {
    // Only the first key can be empty; it makes the root final.
    b.len = 1;
    b.unfinished[0].node.is_final = true;
    b.unfinished[0].node.final_output = output;
    return {};
  }
  const auto [prefix_len, remaining] = b.common_prefix_and_set_output(key, output);
  if (prefix_len == key.size()) return std::unexpected(raw::Error::duplicate_key(key));  // invariant
  b.len += 1;
  FW_TRY(b.compile_from(prefix_len));
  b.add_suffix(key.subspan(prefix_len), remaining);
  return {};
}

Result<std::unique_ptr<common::Write>> FstBuilder::finish() {
  Impl& b = *impl_;
  FW_TRY(b.compile_from(0));
  UnfinishedNode root = std::move(b.unfinished.back());
  b.unfinished.pop_back();
  auto root_addr = FW_TRY(b.compile(root.node));
  std::vector<uint8_t> trailer;
  put_uint(trailer, b.len, 8);
  put_uint(trailer, root_addr, 8);
  FW_TRY(b.write(trailer));
  if (auto r = b.sink->flush(); !r) return std::unexpected(Error(r.error()));
  return std::move(b.sink);
}

}  // namespace teralith::fst
