// inotify watches one folder at a time, so the watcher keeps one watch per folder below
// the wiki, adds a watch (and scans) whenever a folder appears, and scans everything again
// when the kernel's event queue overflowed.
#include "fs/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/index_updates.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const char* kind_of(uint32_t mask) {
  if (mask & IN_CREATE) return "create";
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
  // A finished write changes content; a rename changes the names of both paths involved.
  if (mask & (IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "modify";
  return "other";
}

class FolderWatcher {
 public:
  FolderWatcher(std::shared_ptr<FileEvents> events, std::string root_text, stdfs::path root)
      : events_(std::move(events)), root_text_(std::move(root_text)), root_(std::move(root)) {}

  ~FolderWatcher() {
    if (stop_fd_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  // Starts the thread and returns once the folders are watched (or the watcher gave up),
  // so that a change made right after the call is reported.
  void start() {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::future<void> ready = ready_.get_future();
    thread_ = std::thread([this] { run(); });
    ready.wait();
  }

 private:
  struct Watch {
    std::string text;
    stdfs::path disk;
  };

  void run() {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0 || stop_fd_ < 0) {
      std::cerr << "[watcher] init failed, file-change events disabled: " << os_error(errno).message << "\n";
      ready_.set_value();
      return;
    }
    const int root_wd = ::inotify_add_watch(inotify_fd_, root_.c_str(), kFolderEvents);
    if (root_wd < 0) {
      std::cerr << "[watcher] watch() failed, file-change events disabled: " << os_error(errno).message << "\n";
      ::close(inotify_fd_);
      ready_.set_value();
      return;
    }
    root_wd_ = root_wd;
    watches_[root_wd] = {root_text_, root_};
    watch_below(root_, root_text_, nullptr);
    ready_.set_value();
    loop();
    ::close(inotify_fd_);
  }

  void loop() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;  // the watcher failed: no further changes are reported
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      const ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        handle(*ev);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      rescan();
      return;
    }
    if (ev.mask & IN_IGNORED) {
      watches_.erase(ev.wd);
      return;
    }
    const auto it = watches_.find(ev.wd);
    if (it == watches_.end()) return;
    const std::string name = ev.len ? std::string(ev.name) : std::string();
    // A subfolder's own removal or move is reported by its parent's watch already.
    if (name.empty() && ev.wd != root_wd_) return;
    const std::string text = name.empty() ? it->second.text : path_text::join(it->second.text, to_lossy_utf8(name));
    const stdfs::path disk = name.empty() ? it->second.disk : it->second.disk / name;
    if ((ev.mask & IN_ISDIR) && (ev.mask & IN_MOVED_FROM)) forget_below(text);
    // A new folder is watched before its own event goes out, so whoever hears of it can
    // count on changes inside it being reported from then on.
    const bool new_folder = (ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && add_watch(disk, text);
    report(text, kind_of(ev.mask));
    // Files may have landed in the new folder before its watch existed.
    if (new_folder) watch_below(disk, text, "create");
  }

  void report(const std::string& path, const char* kind) {
    if (!path_text::has_md_extension(path)) return;
    events_->file_changed(FileChangedPayload{path, kind});
  }

  bool add_watch(const stdfs::path& disk, const std::string& text) {
    const int wd = ::inotify_add_watch(inotify_fd_, disk.c_str(), kFolderEvents | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    watches_[wd] = {text, disk};
    return true;
  }

  // Watches every folder below `disk`; reports each ".md" path met with `kind`, if given.
  void watch_below(const stdfs::path& disk, const std::string& text, const char* kind) {
    disk::walk(disk, [&](const disk::WalkEntry& e) {
      const std::string path = path_text::join(text, to_lossy_utf8(e.relative));
      if (e.is_folder) add_watch(e.path, path);
      if (kind) report(path, kind);
    });
  }

  // A folder moved away: its watches (and its children's) would report under stale paths.
  void forget_below(const std::string& text) {
    const std::string prefix = text + "/";
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (it->first != root_wd_ && (it->second.text == text || it->second.text.starts_with(prefix))) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Events were lost: watch whatever folders exist now and report every page as changed.
  void rescan() { watch_below(root_, root_text_, "other"); }

  std::shared_ptr<FileEvents> events_;
  std::string root_text_;
  stdfs::path root_;
  std::thread thread_;
  std::promise<void> ready_;
  int stop_fd_ = -1;
  int inotify_fd_ = -1;
  int root_wd_ = -1;
  std::map<int, Watch> watches_;  // used by the watcher thread only
};

// Never destroyed: a watcher may still run when the process ends.
std::mutex& watcher_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::unique_ptr<FolderWatcher>& current_watcher() {
  static auto* w = new std::unique_ptr<FolderWatcher>;
  return *w;
}

std::mutex& rebuild_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::atomic<uint64_t> g_rebuild_generation{0};

void start_rebuild(const std::string& dir) {
  const uint64_t generation = ++g_rebuild_generation;
  std::thread([dir, generation] {
    // Full rebuilds of one index never overlap; one asked for before this one started and
    // superseded by a newer call is dropped.
    std::lock_guard lock(rebuild_mutex());
    if (g_rebuild_generation.load() != generation) return;
    (void)index_updates().rebuild_index(dir);
  }).detach();
}

}  // namespace

void stop_watching() {
  {
    std::lock_guard lock(watcher_mutex());
    current_watcher().reset();
  }
  ++g_rebuild_generation;
  std::lock_guard wait_for_running(rebuild_mutex());
}

Result<void> watch_wiki_dir(std::shared_ptr<FileEvents> events, const std::string& dir) {
  const auto folder = FW_TRY(confine_to_wiki(dir));
  {
    std::lock_guard lock(watcher_mutex());
    current_watcher().reset();  // one watcher: the previous folder's changes stop being reported
    current_watcher() = std::make_unique<FolderWatcher>(std::move(events), dir, folder);
    current_watcher()->start();
  }
  start_rebuild(dir);
  return {};
}

}  // namespace fw::fs
