// Promoting a page to a section and demoting it back, with the exact refusals.
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using Sections = WikiTest;

// Turns pages into sections and back through the two commands, and compares the answer text, the
// folder listing and the calls recorded in index_. Promotion moves Plan.md to Plan/index.md and
// demotion reverses it; either way the index is told to remove the old path first and then to
// upsert the new one, still under the title Plan.
TEST_F(Sections, PromoteAndDemoteRoundTrip) {
  put("Plan.md", "the plan");
  EXPECT_EQ(call("promote_to_section", {{"path", J(w("Plan.md"))}}),
            "ok:{\"old_content_path\":\"" + w("Plan.md") + "\",\"new_content_path\":\"" + w("Plan/index.md") +
                "\",\"node_dir\":\"" + w("Plan") + "\"}");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Plan/", "Plan/index.md"}));
  EXPECT_EQ(index_.calls(),
            (std::vector<std::string>{"remove " + w("Plan.md"), "upsert " + w("Plan/index.md") + " | Plan | Plan | the plan"}));
  EXPECT_EQ(index_.last_upsert_wiki, "");
  // Without this the comparison after the demotion would also see the two calls of the promotion.
  index_.clear();

  // A hidden file does not count as a child, so it does not block the demotion the way
  // Busy/child.md does in Refusals.
  put("Plan/.DS_Store", "junk");
  EXPECT_EQ(call("demote_to_leaf", {{"nodeDir", J(w("Plan"))}}),
            "ok:{\"old_content_path\":\"" + w("Plan/index.md") + "\",\"new_content_path\":\"" + w("Plan.md") + "\"}");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Plan.md"})) << "the folder goes with its hidden entries";
  EXPECT_EQ(get("Plan.md"), "the plan");
  EXPECT_EQ(index_.calls(),
            (std::vector<std::string>{"remove " + w("Plan/index.md"), "upsert " + w("Plan.md") + " | Plan | Plan | the plan"}));
}

TEST_F(Sections, PromoteTakesAwayAnyExtension) {
  put("notes.txt", "plain");
  EXPECT_EQ(call("promote_to_section", {{"path", J(w("notes.txt"))}}),
            "ok:{\"old_content_path\":\"" + w("notes.txt") + "\",\"new_content_path\":\"" + w("notes/index.md") +
                "\",\"node_dir\":\"" + w("notes") + "\"}");
  EXPECT_EQ(get("notes/index.md"), "plain");
}

TEST_F(Sections, Refusals) {
  put("Plan.md", "p");
  put("Plan/child.md", "c");
  put("Plan/index.md", "i");
  put("Busy/index.md", "b");
  put("Busy/child.md", "c");
  put("Bare/other.md", "o");
  put("Taken/index.md", "t");
  put("Taken.md", "already");
  const auto before = listing();
  struct Case {
    std::string command, key, path, message;
  };
  // Busy has an index.md and a further page, so its other child is the reason given. Bare also has
  // another page but no index.md, and the missing index is what gets reported; a folder that does
  // not exist gets the same message.
  const Case cases[] = {
      {"promote_to_section", "path", w("Plan.md"), "target already exists: " + w("Plan")},
      {"promote_to_section", "path", w("sub/.."), "no file stem"},
      {"demote_to_leaf", "nodeDir", w("Busy"), "directory has other children; cannot demote"},
      {"demote_to_leaf", "nodeDir", w("Bare"), "no index.md in " + w("Bare")},
      {"demote_to_leaf", "nodeDir", w("Missing"), "no index.md in " + w("Missing")},
      {"demote_to_leaf", "nodeDir", w("Taken"), "target already exists: " + w("Taken.md")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, {{c.key, J(c.path)}}), "err:" + c.message) << c.command << " " << c.path;
  }
  EXPECT_EQ(listing(), before) << "a refused call changes nothing";
  EXPECT_TRUE(index_.calls().empty());
}

// The section folder is created before the page is moved into it, so when the move fails the empty
// folder stays behind.
TEST_F(Sections, PromoteOfAMissingPageLeavesTheNewFolder) {
  EXPECT_EQ(call("promote_to_section", {{"path", J(w("Ghost.md"))}}), "err:No such file or directory (os error 2)");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Ghost/"}));
}

TEST_F(Sections, PromoteKeepsTheCallersPathText) {
  put("sub/Plan.md", "p");
  // The doubled slash shows which paths are echoed: old_content_path repeats it as given, while
  // the new paths come back with single slashes.
  const std::string given = wiki().string() + "//sub/Plan.md";
  EXPECT_EQ(call("promote_to_section", {{"path", J(given)}}),
            "ok:{\"old_content_path\":\"" + given + "\",\"new_content_path\":\"" + w("sub/Plan/index.md") +
                "\",\"node_dir\":\"" + w("sub/Plan") + "\"}");
}

}  // namespace
}  // namespace fw::testing
