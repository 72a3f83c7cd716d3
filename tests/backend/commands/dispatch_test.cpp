// The dispatcher: names, argument decoding and its messages, sync and task answering.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/dispatch.hpp"
#include "support/test_env.hpp"

namespace fw::commands {
namespace {

using testing::ConfigHome;
using testing::make_call;
using testing::RecordingReply;

// Dispatches and waits for the answer; gives "ok:<json>" or "err:<message>".
std::string dispatch(const std::string& command, const std::string& args) {
  std::shared_ptr<RecordingReply> reply;
  // make_call also sets `reply` to the recorder that the call answers to, which is how the answer
  // is read back here.
  Call call = make_call(command, args, &reply);
  // A command that is not taken gets no wait, so a wrong name shows up as a plain text instead of
  // a stalled test.
  if (!invoke_handler(call)) return "not handled";
  const bool ok = reply->wait();
  // Guards the rule that a call is answered once, for every command that goes through this helper.
  EXPECT_EQ(reply->answers(), 1);
  return ok ? "ok:" + strict_json::write_compact(reply->value()) : "err:" + reply->error();
}

TEST(Dispatch, KnowsExactlyTheThirtyNames) {
  // A deliberate tripwire: adding or removing a command means changing this number as well.
  EXPECT_EQ(command_names().size(), 30u);
  Call call = make_call("Get_Platform", "{}");
  EXPECT_FALSE(invoke_handler(call)) << "names match byte for byte";
  Call prefix = make_call("get_plat", "{}");
  EXPECT_FALSE(invoke_handler(prefix));
}

TEST(Dispatch, PlatformAnswersLinuxWhateverTheArguments) {
  EXPECT_EQ(dispatch("get_platform", "{}"), "ok:\"linux\"");
  // Neither the unknown keys nor their values cause an error, because this command decodes no
  // arguments.
  EXPECT_EQ(dispatch("get_platform", R"({"app":1,"x":[null]})"), "ok:\"linux\"");
  EXPECT_EQ(dispatch("mobile_default_wiki_dir", "{}"), "err:mobile_default_wiki_dir called on non-mobile platform");
}

// One row of the table below: `args` is the raw JSON text of the arguments, and `expected` has the
// "ok:" or "err:" form that dispatch() returns.
struct ArgCase {
  std::string command;
  std::string args;
  std::string expected;
};

class ArgumentDecoding : public ::testing::TestWithParam<ArgCase> {};

// Each row gets its own settings home, so a file left by one row cannot hide a failure in another.
TEST_P(ArgumentDecoding, RefusesBeforeTheBodyRuns) {
  ConfigHome home;  // nothing may touch the user's real settings
  EXPECT_EQ(dispatch(GetParam().command, GetParam().args), GetParam().expected);
  // For the update_settings rows this is the real proof that the body did not run, as a successful
  // update creates this file.
  EXPECT_FALSE(std::filesystem::exists(home.settings_file())) << "a refused call changes nothing";
}

// The messages are compared whole, so their wording is fixed here. 9223372036854775808 is 2^63,
// one more than an i64 can hold, and is therefore reported as an invalid value, while 1.5 and "1"
// are invalid types. For settings, an empty list is refused for its length but null for its type.
// Errors inside a list or object are still reported under the name of the outer argument.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentDecoding,
    ::testing::Values(
        ArgCase{"read_page", "{}", "err:invalid args `path` for command `read_page`: command read_page missing required key path"},
        ArgCase{"read_page", R"({"path":null})", "err:invalid args `path` for command `read_page`: invalid type: null, expected a string"},
        ArgCase{"read_page", R"({"path":5})", "err:invalid args `path` for command `read_page`: invalid type: integer `5`, expected a string"},
        ArgCase{"write_page", R"({"path":"/p","content":"x","mtime":1.5})",
                "err:invalid args `mtime` for command `write_page`: invalid type: floating point `1.5`, expected i64"},
        ArgCase{"write_page", R"({"path":"/p","content":"x","mtime":9223372036854775808})",
                "err:invalid args `mtime` for command `write_page`: invalid value: integer `9223372036854775808`, expected i64"},
        ArgCase{"write_page", R"({"path":"/p","content":"x","mtime":"1"})",
                "err:invalid args `mtime` for command `write_page`: invalid type: string \"1\", expected i64"},
        // The first bad argument is the one reported.
        ArgCase{"rename_page", R"({"newPath":7})",
                "err:invalid args `oldPath` for command `rename_page`: command rename_page missing required key oldPath"},
        ArgCase{"snapshot_paths", R"({"wikiDir":"/w","relPaths":"a","label":"l"})",
                "err:invalid args `relPaths` for command `snapshot_paths`: invalid type: string \"a\", expected a sequence"},
        ArgCase{"snapshot_paths", R"({"wikiDir":"/w","relPaths":["a",1],"label":"l"})",
                "err:invalid args `relPaths` for command `snapshot_paths`: invalid type: integer `1`, expected a string"},
        ArgCase{"update_settings", R"({"settings":{"providers":{}}})",
                "err:invalid args `settings` for command `update_settings`: missing field `active_provider`"},
        ArgCase{"update_settings", R"({"settings":[]})",
                "err:invalid args `settings` for command `update_settings`: invalid length 0, expected struct Settings with 6 elements"},
        ArgCase{"update_settings", R"({"settings":null})",
                "err:invalid args `settings` for command `update_settings`: invalid type: null, expected struct Settings"},
        ArgCase{"llm_test_provider", R"({"provider":{"protocol":"OpenAI","api_key":"","model":"m"}})",
                "err:invalid args `provider` for command `llm_test_provider`: unknown variant `OpenAI`, expected `openai` or `anthropic`"},
        ArgCase{"llm_query", R"({"question":"q","streamId":"s","history":[{"role":"user"}],"wikiDir":"/w"})",
                "err:invalid args `history` for command `llm_query`: missing field `content`"},
        ArgCase{"llm_query", R"({"question":"q","streamId":"s","history":[],"targetDocument":3,"wikiDir":"/w"})",
                "err:invalid args `targetDocument` for command `llm_query`: invalid type: integer `3`, expected a string"}));

TEST(Dispatch, BytesPayloadIsRefusedByKey) {
  auto reply = std::make_shared<RecordingReply>();
  // Built by hand because the payload here is raw bytes instead of the JSON text that make_call
  // takes. The command still asks for its argument by key, and that lookup is what fails.
  Call call{"read_page", RawBytes{"\x01\x02"}, std::make_shared<testing::RecordingAppHandle>(), reply};
  ASSERT_TRUE(invoke_handler(call));
  EXPECT_FALSE(reply->wait());
  EXPECT_EQ(reply->error(),
            "invalid args `path` for command `read_page`: command read_page expected a value for key path but the IPC "
            "call used a bytes payload");
}

TEST(Dispatch, SettingsRoundTripThroughTheFile) {
  ConfigHome home;
  // The adjacent literals join into one compact JSON text. Its key order and the explicit null
  // matter, because the answer below is compared with it character by character.
  const std::string settings =
      R"({"active_provider":"openai","wiki_dir":"/w","theme":"dark","panel_width":300,)"
      R"("providers":{"openai":{"protocol":"openai","base_url":null,"api_key":"","model":"gpt-4o"}},"onboarded":true})";
  EXPECT_EQ(dispatch("update_settings", R"({"settings":)" + settings + "}"), "ok:null");
  EXPECT_TRUE(std::filesystem::exists(home.settings_file()));
  // Reads back through a second command, so the update must have been stored and not just
  // accepted.
  EXPECT_EQ(dispatch("get_settings", "{}"), "ok:" + settings);
}

TEST(Dispatch, TaskCommandAnswersLaterFromAnotherThread) {
  ConfigHome home;
  std::shared_ptr<RecordingReply> reply;
  Call call = make_call("llm_query", R"({"question":"q","streamId":"s","history":[],"wikiDir":"/w"})", &reply);
  // Taken before the call is dispatched, so the lower bound checked at the end covers the task's
  // entire wait.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(invoke_handler(call));
  // Holds because the task spends seconds waiting before it answers; a body run inside
  // invoke_handler would already have replied.
  EXPECT_FALSE(reply->answered()) << "the task runs after the dispatcher has returned";
  // Meanwhile synchronous commands are answered at once.
  EXPECT_EQ(dispatch("get_platform", "{}"), "ok:\"linux\"");
  // A rejection gives false here, and the message checked next tells which one it was. The limit
  // has to stay well above the nine seconds that the task is expected to take.
  EXPECT_FALSE(reply->wait(20000));
  // The default settings name no wiki folder, so the question has nothing to ask about.
  EXPECT_EQ(reply->error(), "no wiki folder is set");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9)) << "waits for the index first";
}

// The provider is looked up before the task's work begins, so this call ends in an error about the
// provider. The helper waits for the reply, so it serves task commands as well as synchronous
// ones.
TEST(Dispatch, TaskWithoutActiveProviderFailsAtOnce) {
  ConfigHome home;
  home.set_wiki_dir("/w");  // a settings file whose active provider names no provider
  EXPECT_EQ(dispatch("llm_lint", R"({"wikiDir":"/w"})"), "err:Active provider not configured");
}

TEST(Dispatch, BrokenSettingsFileIsReportedNotRepaired) {
  ConfigHome home;
  // The settings folder is created first so that the broken file can be put in place.
  std::filesystem::create_directories(home.settings_file().parent_path());
  testing::write_file(home.settings_file(), "{");
  // The text ends right after its only character, hence column 1. A file that exists but does not
  // parse is an error and does not fall back to the default settings.
  EXPECT_EQ(dispatch("get_settings", "{}"), "err:EOF while parsing an object at line 1 column 1");
  // The file must keep its content, so that a user can still mend it by hand.
  EXPECT_EQ(testing::read_file(home.settings_file()), "{");
}

}  // namespace
}  // namespace fw::commands
