// The SQL plugin over a real SQLite file inside a wiki's .ferrowood folder.
#include <gtest/gtest.h>

#include "plugins/sql/sql_plugin.hpp"
#include "support/test_env.hpp"

namespace fw::plugins {
namespace {

namespace stdfs = std::filesystem;
using testing::make_call;
using testing::RecordingReply;

// Hands calls straight to the plugin without routing, so no permission set is involved and the
// refusals seen here are the plugin's own.
class SqlPluginTest : public ::testing::Test {
 protected:
  // The folder must exist before a load, and the settings must name this wiki, because the plugin
  // accepts only databases inside the configured wiki's .ferrowood folder.
  void SetUp() override {
    stdfs::create_directories(wiki_.path() / ".ferrowood");
    home_.set_wiki_dir(wiki_.path());
    db_ = "sqlite:" + (wiki_.path() / ".ferrowood" / "sync.db").string();
  }

  std::string call(const std::string& command, const std::string& args) {
    std::shared_ptr<RecordingReply> reply;
    commands::Call c = make_call("plugin:sql|" + command, args, &reply);
    // The plugin must claim the command; otherwise nothing would answer and the wait below would
    // run to its time limit.
    EXPECT_TRUE(plugin_->handle(command, c, context_));
    const bool ok = reply->wait();
    return ok ? "ok:" + strict_json::write_compact(reply->value()) : "err:" + reply->error();
  }

  // Turns text into a JSON string with its quotes, so paths and SQL can be spliced into the
  // argument text without breaking it.
  std::string quoted(const std::string& s) { return strict_json::write_compact(strict_json::Value(s)); }

  testing::TempDir wiki_;
  testing::ConfigHome home_;
  std::string db_;
  context::AppContext context_;
  std::unique_ptr<platform::Plugin> plugin_ = make_sql_plugin();
};

// Walks one connection through its whole life: load, execute, select, close. Load answers with the
// database name, which later calls use to find the connection.
TEST_F(SqlPluginTest, LoadExecuteSelectWithBoundValues) {
  ASSERT_EQ(call("load", R"js({"db":)js" + quoted(db_) + "}"), "ok:" + quoted(db_));
  // One query may hold several statements; creating both tables answers [0,0], while the single
  // insert below answers [1,1].
  EXPECT_EQ(call("execute", R"js({"db":)js" + quoted(db_) +
                                R"js(,"query":"create table if not exists t (k text primary key, v integer, f real);)js"
                                R"js( create table if not exists u (x text)"})js"),
            "ok:[0,0]");
  // The first value would end the insert and drop the table if it were pasted into the SQL. Bound
  // to a placeholder it stays data, and the select finds the row by that same text.
  EXPECT_EQ(call("execute", R"js({"db":)js" + quoted(db_) +
                                R"js(,"query":"insert into t values (?, ?, ?)","values":["a'); drop table t; --",42,1.5]})js"),
            "ok:[1,1]");
  EXPECT_EQ(call("select", R"js({"db":)js" + quoted(db_) + R"js(,"query":"select * from t where k = ?","values":["a'); drop table t; --"]})js"),
            R"js(ok:[{"k":"a'); drop table t; --","v":42,"f":1.5}])js");
  // Result keys come from the column names or aliases, so the computed count appears as "n".
  EXPECT_EQ(call("select", R"js({"db":)js" + quoted(db_) + R"js(,"query":"select status, count(*) as n from (select 'x' as status) group by status"})js"),
            R"js(ok:[{"status":"x","n":1}])js");
  EXPECT_EQ(call("close", R"js({"db":)js" + quoted(db_) + "}"), "ok:true");
  EXPECT_TRUE(stdfs::exists(wiki_.path() / ".ferrowood" / "sync.db"));
}

// The second name begins with the .ferrowood path but climbs out through "..", so comparing
// prefixes of the raw text would let it in. A relative path and an in-memory database are refused
// as well.
TEST_F(SqlPluginTest, DatabasesOutsideTheProductFolderAreRefused) {
  const std::string outside[] = {
      "sqlite:" + (wiki_.path() / "sync.db").string(),
      "sqlite:" + (wiki_.path() / ".ferrowood" / ".." / "x.db").string(),
      "sqlite:/tmp/elsewhere.db",
      "sqlite:relative.db",
      "sqlite::memory:",
  };
  for (const auto& name : outside) {
    EXPECT_EQ(call("load", R"js({"db":)js" + quoted(name) + "}"),
              "err:database " + name + " is outside the wiki's .ferrowood folder");
  }
  // SQLite normally creates a file when it opens one, so its absence shows the refusal came before
  // any opening.
  EXPECT_FALSE(stdfs::exists(wiki_.path() / "sync.db"));
}

// A name that was never loaded fails before any SQL runs. An error from SQLite itself carries a
// fixed prefix followed by SQLite's own message, so the test checks the two parts separately.
TEST_F(SqlPluginTest, StatementErrorsAndUnknownConnections) {
  EXPECT_EQ(call("select", R"js({"db":"sqlite:/nope.db","query":"select 1"})js"), "err:database sqlite:/nope.db not loaded");
  ASSERT_EQ(call("load", R"js({"db":)js" + quoted(db_) + "}"), "ok:" + quoted(db_));
  const std::string r = call("select", R"js({"db":)js" + quoted(db_) + R"js(,"query":"select * from missing"})js");
  EXPECT_TRUE(r.starts_with("err:error returned from database:")) << r;
  EXPECT_NE(r.find("no such table: missing"), std::string::npos) << r;
}

TEST_F(SqlPluginTest, ExtensionLoadingIsOff) {
  ASSERT_EQ(call("load", R"js({"db":)js" + quoted(db_) + "}"), "ok:" + quoted(db_));
  // Only the failure is checked, not its wording, since the text may depend on how SQLite refuses
  // the function.
  const std::string r = call("select", R"js({"db":)js" + quoted(db_) + R"js(,"query":"select load_extension('/lib/x.so')"})js");
  EXPECT_TRUE(r.starts_with("err:")) << r;
}

TEST_F(SqlPluginTest, NoStatementReachesAFileOutsideTheProductFolder) {
  ASSERT_EQ(call("load", R"js({"db":)js" + quoted(db_) + "}"), "ok:" + quoted(db_));
  // This folder exists and can be written to, so a failure below comes from the refusal and not
  // from an unreachable path.
  testing::TempDir elsewhere;
  const std::string a = (elsewhere.path() / "a.db").string();
  const std::string v = (elsewhere.path() / "v.db").string();
  // ATTACH and VACUUM INTO can both create a file at a path named inside the SQL, which the check
  // on the loaded name cannot see. The second entry hides the attach in a batch with another
  // statement.
  const std::string statements[] = {
      "ATTACH DATABASE '" + a + "' AS x",
      "ATTACH '" + a + "' AS x; CREATE TABLE x.t(a)",
      "VACUUM INTO '" + v + "'",
      "VACUUM main INTO '" + v + "'",
  };
  for (const auto& sql : statements) {
    const std::string r = call("execute", R"js({"db":)js" + quoted(db_) + R"js(,"query":)js" + quoted(sql) + "}");
    EXPECT_TRUE(r.starts_with("err:")) << sql;
    EXPECT_NE(r.find("attaching a database (ATTACH, VACUUM INTO) is not allowed"), std::string::npos) << r;
  }
  // An error alone would not prove that nothing was written first, so the disk is checked too.
  EXPECT_FALSE(stdfs::exists(a));
  EXPECT_FALSE(stdfs::exists(v));
  // The connection itself still works.
  EXPECT_EQ(call("select", R"js({"db":)js" + quoted(db_) + R"js(,"query":"select 1 as one"})js"), R"js(ok:[{"one":1}])js");
}

}  // namespace
}  // namespace fw::plugins
