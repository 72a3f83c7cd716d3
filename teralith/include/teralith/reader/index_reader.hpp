// IndexReader: owns the current Searcher of an index and replaces it by a fresh one on
// reload() or, with the OnCommit policy, whenever the meta-file watcher reports that
// meta.json changed (polled every 500 ms).
//
// Invariants:
//   1. A searcher is built from one reading of meta.json, taken under META_LOCK together
//      with the opening of its segments, so it never sees a half-written commit.
//   2. Its generation id is drawn under the same lock, so ids follow the order in which
//      commits were read.
//   3. A new searcher replaces the current one only when its generation id is larger:
//      two racing reloads never install the older commit over the newer one.
//   4. A failed reload changes nothing; through the callback it only writes an error
//      record.
//   5. A searcher handed out stays valid, its files mapped, until its last copy goes,
//      also after a merge deleted its segments.
//
// Thread safety: searcher() and reload() may be called from any thread at once.

#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/reader/searcher.hpp"
#include "teralith/reader/warming.hpp"

namespace teralith {

enum class ReloadPolicy { Manual, OnCommit };

class IndexReader;

class IndexReaderBuilder {
 public:
  // The engine's defaults: OnCommit, no warmers, one warming thread, 100 cached blocks.
  explicit IndexReaderBuilder(Index index) : index_(std::move(index)) {}

  IndexReaderBuilder& reload_policy(ReloadPolicy policy) {
    reload_policy_ = policy;
    return *this;
  }
  IndexReaderBuilder& warmers(std::vector<std::weak_ptr<Warmer>> warmers) {
    warmers_ = std::move(warmers);
    return *this;
  }
  IndexReaderBuilder& num_warming_threads(size_t n) {
    num_warming_threads_ = n;
    return *this;
  }
  IndexReaderBuilder& doc_store_cache_num_blocks(size_t n) {
    doc_store_cache_num_blocks_ = n;
    return *this;
  }

  ReloadPolicy get_reload_policy() const { return reload_policy_; }
  size_t get_num_warming_threads() const { return num_warming_threads_; }
  size_t get_doc_store_cache_num_blocks() const { return doc_store_cache_num_blocks_; }

  Result<IndexReader> try_into() const;

 private:
  Index index_;
  ReloadPolicy reload_policy_ = ReloadPolicy::OnCommit;
  std::vector<std::weak_ptr<Warmer>> warmers_;
  size_t num_warming_threads_ = 1;
  size_t doc_store_cache_num_blocks_ = 100;
};

class IndexReader {
 public:
  // The current searcher; never waits for a reload in progress.
  Searcher searcher() const;
  // Builds a searcher from the last commit and makes it current (unless a newer one got
  // there first); on failure the current searcher stays.
  Result<void> reload() const;

  const WarmingState& warming_state() const;
  const SearcherGenerationInventory& searcher_generation_inventory() const;

  struct Inner;

 private:
  friend class IndexReaderBuilder;
  IndexReader(std::shared_ptr<Inner> inner, WatchHandle watch) : inner_(std::move(inner)), watch_(std::move(watch)) {}
  std::shared_ptr<Inner> inner_;
  WatchHandle watch_;
};

}  // namespace teralith
