/*
 * Runs the registered warmers on each new searcher and, from a background thread, tells them when
 * generations they warmed are gone. Warmers are held weakly, so registering one does not keep it
 * alive. Warming and collecting both hold the state's mutex throughout and therefore never
 * overlap. The thread starts with the first warming that finds a live warmer and ends after the
 * state is destroyed.
 */
#include "teralith/reader/warming.hpp"

#include <chrono>
#include <system_error>

#include "teralith/core/executor.hpp"
#include "teralith/directory/watch.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/log.hpp"

namespace teralith {

WarmingState::WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
                           SearcherGenerationInventory inventory)
    : state_(std::make_shared<State>()) {
  state_->warmers = std::move(warmers);
  state_->inventory = std::move(inventory);
  state_->num_warming_threads = num_warming_threads;
}

// The caller must hold the mutex, as this rewrites `warmers`. The strong pointers returned keep
// each warmer alive while it is being called.
std::vector<std::shared_ptr<Warmer>> WarmingState::State::pruned_warmers() {
  std::vector<std::shared_ptr<Warmer>> live;
  std::vector<std::weak_ptr<Warmer>> kept;
  for (const auto& w : warmers) {
    if (auto strong = w.lock()) {
      kept.push_back(strong);
      live.push_back(std::move(strong));
    }
  }
  warmers = std::move(kept);
  return live;
}

void WarmingState::State::collect() {
  std::lock_guard lock(mutex);
  const auto live = inventory.list();
  std::set<uint64_t> live_ids;
  for (const auto& g : live) live_ids.insert(g->generation_id);
  bool all_live = true;
  // Work is due only if a warmed generation has died. With 1 and 2 warmed and 2 and 3 live, 1 is
  // missing, so the warmers are called and the record becomes 2 and 3.
  for (uint64_t id : warmed_generation_ids) all_live = all_live && live_ids.contains(id);
  if (all_live) return;
  for (const auto& warmer : pruned_warmers()) warmer->garbage_collect(live);
  // Comes after the calls, so if a warmer throws, the old record stays and the next tick finds the
  // same work to do.
  warmed_generation_ids = std::move(live_ids);
}

void WarmingState::gc_loop(std::weak_ptr<State> weak) {
  set_current_thread_name("teralith-warm-gc");
  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The strong pointer lasts for one turn of the loop and is not held during the sleep, so this
    // thread can't keep the state alive.
    auto state = weak.lock();
    // Nothing can bring the state back: the collector has nothing more to do.
    if (!state) return;
    // A warmer that fails abnormally is reported, and tried again at the next tick.
    constexpr std::string_view kWarmingLog = "teralith::reader::warming";
    try {
      state->collect();
    } catch (const std::exception& e) {
      common::log_error(kWarmingLog, [&] { return "Panic in Warmer GC " + common::debug_quoted(e.what()); });
    } catch (...) {
      common::log_error(kWarmingLog, [] { return "Panic in Warmer GC " + common::debug_quoted("unknown failure"); });
    }
  }
}

Result<void> WarmingState::warm_new_searcher_generation(const Searcher& searcher) const {
  std::lock_guard lock(state_->mutex);
  const auto warmers = state_->pruned_warmers();
  if (warmers.empty()) return {};
  if (!state_->collector_started) {
    try {
      std::thread(gc_loop, std::weak_ptr<State>(state_)).detach();
    } catch (const std::system_error&) {
      return std::unexpected(TeralithError::system_error("Failed to spawn warmer GC thread"));
    }
    // Set only after the thread has started, so a failed spawn is tried again by the next warming.
    state_->collector_started = true;
  }
  // Recorded before the warmers run: if one fails partway, whatever the others built for this
  // generation is still collected once it dies.
  state_->warmed_generation_ids.insert(searcher.generation().generation_id);
  // No more threads than warmers: 3 warmers with 8 threads allowed use 3. A result of 0 or 1 runs
  // them on the single-thread executor, so a setting of 0 does not turn warming off.
  const size_t n = std::min(warmers.size(), state_->num_warming_threads);
  Executor executor = Executor::single_thread();
  if (n >= 2) {
    auto pool = Executor::multi_thread(n, "teralith-warm-");
    if (!pool) return std::unexpected(pool.error());
    executor = std::move(*pool);
  }
  auto warmed = executor.map([&](const std::shared_ptr<Warmer>& w) -> Result<bool> {
    if (auto r = w->warm(searcher); !r) return std::unexpected(r.error());
    return true;
  }, warmers);
  if (!warmed) return std::unexpected(warmed.error());
  return {};
}

std::set<uint64_t> WarmingState::warmed_generation_ids() const {
  std::lock_guard lock(state_->mutex);
  return state_->warmed_generation_ids;
}

bool WarmingState::collector_started() const {
  std::lock_guard lock(state_->mutex);
  return state_->collector_started;
}

void WarmingState::collect() const { state_->collect(); }

}  // namespace teralith
