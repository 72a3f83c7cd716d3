// A writer killed at random points: this test program runs itself again as a child that
// deletes, adds and commits in a loop, and kills it with SIGKILL. After each kill the
// index opens with exactly the documents of the last commit that completed (the child
// notes what it expects before and after each commit) and every segment reads back whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/writer_fixture.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace teralith {
namespace {

constexpr const char* kChildVariable = "FW_WRITER_CRASH_DIR";

// The expectation files hold one body a line.
void write_expectation(const std::filesystem::path& root, const std::string& name,
                       const std::vector<std::string>& bodies) {
  const std::filesystem::path tmp = root / (name + ".tmp");
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const std::string& body : bodies) out << body << '\n';
  }
  std::filesystem::rename(tmp, root / name);
}

std::vector<std::string> read_expectation(const std::filesystem::path& root, const std::string& name) {
  std::ifstream in(root / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The child: rounds of deletes, adds and a commit until it is killed.
void run_child(const std::filesystem::path& root) {
  Index index = testing::open_body_index(root / "index");
  std::vector<std::string> model = testing::committed_bodies(index);
  IndexWriter writer = IndexWriter::open(index, 2, 15'000'000).value();
  std::mt19937 rng(static_cast<unsigned>(getpid()));
  for (uint64_t round = 0;; ++round) {
    if (rng() % 10 == 0) {
      ASSERT_TRUE(writer.delete_all_documents());
      model.clear();
    }
    const std::string word = "w" + std::to_string(rng() % 10);
    writer.delete_term(testing::body_term(word));
    std::erase_if(model, [&](const std::string& body) { return body.ends_with(" " + word); });
    const int adds = static_cast<int>(rng() % 30);
    for (int i = 0; i < adds; ++i) {
      const std::string body = "p" + std::to_string(getpid()) + "r" + std::to_string(round) + "d" + std::to_string(i) +
                               " w" + std::to_string(rng() % 10);
      ASSERT_TRUE(writer.add_document(testing::body_doc(body)));
      model.push_back(body);
    }
    std::sort(model.begin(), model.end());
    write_expectation(root, "prepared", model);
    ASSERT_TRUE(writer.commit());
    write_expectation(root, "committed", model);
  }
}

pid_t spawn_child(const std::filesystem::path& root) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(std::string(kChildVariable) + "=" + root.string());
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=WriterCrashChild.Run";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

TEST(WriterCrashChild, Run) {
  const char* root = std::getenv(kChildVariable);
  if (!root) GTEST_SKIP() << "runs only as the child of WriterCrash";
  run_child(root);
}

TEST(WriterCrash, AKilledWriterLeavesItsLastCommit) {
  fw::testing::TempDir tmp;
  std::filesystem::create_directory(tmp / "index");
  testing::create_index(tmp / "index");
  write_expectation(tmp.path(), "prepared", {});
  write_expectation(tmp.path(), "committed", {});
  std::mt19937 rng(20261217);
  int commits_seen = 0;
  for (int kill = 0; kill < 8; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t pid = spawn_child(tmp.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 700));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that ended on its own failed an assertion.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
    const std::vector<std::string> found = testing::committed_bodies(tmp / "index");
    const auto committed = read_expectation(tmp.path(), "committed");
    const auto prepared = read_expectation(tmp.path(), "prepared");
    EXPECT_TRUE(found == committed || found == prepared) << found.size() << " documents found, expected "
                                                         << committed.size() << " or " << prepared.size();
    commits_seen += found == committed ? 0 : 1;
    write_expectation(tmp.path(), "committed", found);
    write_expectation(tmp.path(), "prepared", found);
    testing::check_all_segments(testing::open_body_index(tmp / "index"));
  }
  RecordProperty("kills_between_prepare_and_note", commits_seen);
}

}  // namespace
}  // namespace teralith
