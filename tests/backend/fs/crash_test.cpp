// A page write that dies half-way leaves the old page or the new one, never a torn file.
// The writes run in child processes that are killed at chosen and at random moments.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using InterruptedWrite = WikiTest;

// Runs write_page in a child; `prepare` runs in the child first. Gives the wait status.
template <class Prepare>
int write_in_child(const std::string& path, const std::string& content, Prepare prepare) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    prepare();
    const std::string answer = invoke("write_page", object({{"path", J(path)}, {"content", J(content)}}));
    ::_exit(answer == "ok:null" ? 0 : 3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> temporary_files(const stdfs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename().string());
  }
  return out;
}

TEST_F(InterruptedWrite, KilledWhileWritingTheTemporaryFileKeepsTheOldPage) {
  const std::string old_text(4096, 'o');
  put("page.md", old_text);
  const std::string new_text(1 << 20, 'n');
  // The file-size limit stops the child in the middle of writing the temporary file.
  const int status = write_in_child(w("page.md"), new_text, [] {
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(get("page.md"), old_text);
  EXPECT_EQ(temporary_files(wiki()).size(), 1u) << "a crash leaves its hidden temporary file, never a page";
}

TEST_F(InterruptedWrite, AFailedWriteRemovesItsTemporaryFile) {
  put("page.md", "old");
  const int status = write_in_child(w("page.md"), std::string(1 << 20, 'n'), [] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing the child
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the command reported the failure";
  EXPECT_EQ(get("page.md"), "old");
  EXPECT_TRUE(temporary_files(wiki()).empty());
}

TEST_F(InterruptedWrite, KilledAtRandomMomentsLeavesOldOrNew) {
  std::mt19937 rng(42);
  std::string current(200000, 'a');
  put("page.md", current);
  int saw_new = 0, saw_old = 0;
  for (int round = 0; round < 30; ++round) {
    const std::string next(200000 + round, static_cast<char>('b' + round % 20));
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) (void)invoke("write_page", object({{"path", J(w("page.md"))}, {"content", J(next)}}));
    }
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string on_disk = get("page.md");
    ASSERT_TRUE(on_disk == current || on_disk == next) << "round " << round << ": torn page of " << on_disk.size()
                                                      << " bytes";
    (on_disk == next ? saw_new : saw_old)++;
    current = on_disk;
    for (const auto& t : temporary_files(wiki())) stdfs::remove(wiki() / t);
  }
  EXPECT_GT(saw_new + saw_old, 0);
}

}  // namespace
}  // namespace fw::testing
