// The settings file: where it is, how it is read, written and protected, and where the
// providers' keys go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings_file.hpp"
#include "config/settings_store.hpp"
#include "support/test_env.hpp"

namespace fw::config {
namespace {

using testing::ConfigHome;
using testing::TempDir;
namespace stdfs = std::filesystem;

using testing::EnvGuard;

// The lookup takes an absolute XDG_CONFIG_HOME first, then HOME with .config added, then the user
// database. The environment belongs to the whole process, so the guards are set up before the
// first change.
TEST(SettingsPath, FollowsTheConfigurationFolderLookup) {
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // The folder is used as given, with no .config put in between.
  EXPECT_EQ(settings_path(), stdfs::path("/xdg/quillstone/settings.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is passed over as if it were not set.
  EXPECT_EQ(settings_path(), stdfs::path("/home/someone/.config/quillstone/settings.json"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "", 1);
  // Falls back to the user database; some home folder is always found for the test user.
  EXPECT_TRUE(settings_path().string().ends_with(".config/quillstone/settings.json"));
}

// A first start without a file is not an error, and reading has no side effects: not even the
// folder is made.
TEST(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  ConfigHome home;
  auto s = load_settings_from(home.settings_file());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, default_settings());
  EXPECT_FALSE(stdfs::exists(home.settings_file().parent_path()));
}

TEST(SettingsFile, SavedFileHasTheIndentedLayoutAndOwnerOnlyMode) {
  ConfigHome home;
  // The settings folder does not exist yet, so saving has to create it as well.
  ASSERT_TRUE(save_settings(default_settings(), home.settings_file()).has_value());
  const std::string text = testing::read_file(home.settings_file());
  EXPECT_TRUE(text.starts_with("{\n  \"active_provider\": \"emberline\",\n  \"wiki_dir\": null,\n"));
  // The text ends with the closing brace, without a final line break.
  EXPECT_EQ(text.back(), '}');
  struct stat st{};
  ASSERT_EQ(::stat(home.settings_file().c_str(), &st), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = load_settings_from(home.settings_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, default_settings());
}

// The new text goes to a separate file that takes the old one's place, so a reader sees either the
// old or the new content in full. The new file also has its own mode, so the wider 0644 does not
// live on.
TEST(SettingsFile, ReplacesAWiderFileAtomically) {
  ConfigHome home;
  stdfs::create_directories(home.settings_file().parent_path());
  testing::write_file(home.settings_file(), "old");
  ::chmod(home.settings_file().c_str(), 0644);
  struct stat before{};
  ::stat(home.settings_file().c_str(), &before);
  Settings s = default_settings();
  s.theme = "dark";
  ASSERT_TRUE(save_settings(s, home.settings_file()).has_value());
  struct stat after{};
  ::stat(home.settings_file().c_str(), &after);
  // A file written in place would keep its inode number; a different one shows that another file
  // now has the name.
  EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced, not rewritten in place";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(home.settings_file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file may be left behind";
}

// The raw bytes of a settings file and the exact message that loading it must give.
struct BadFile {
  std::string content;
  std::string message;
};

class SettingsFileErrors : public ::testing::TestWithParam<BadFile> {};

// A damaged file is reported and not replaced by defaults, unlike a missing one.
TEST_P(SettingsFileErrors, CarryTheReadersMessageAndPosition) {
  ConfigHome home;
  stdfs::create_directories(home.settings_file().parent_path());
  testing::write_file(home.settings_file(), GetParam().content);
  auto s = load_settings_from(home.settings_file());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, GetParam().message);
}

// Lines and columns count from one, and column 0 means that nothing was read. In the last case the
// object takes 38 characters and the space is skipped, so the "x" is at column 40. The UTF-8 check
// comes with no position.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileErrors,
    ::testing::Values(BadFile{"", "EOF while parsing a value at line 1 column 0"},
                      BadFile{"{\n  \"active_provider\": \"a\"\n}", "missing field `providers` at line 3 column 1"},
                      BadFile{"\xff\xfe", "stream did not contain valid UTF-8"},
                      BadFile{"{\"active_provider\":\"a\",\"providers\":{}} x",
                              "trailing characters at line 1 column 40"}));

// Only a missing file means defaults; other read errors must come through. Linux lets a folder be
// opened for reading and fails the read itself with error 21.
TEST(SettingsFile, AFolderInThePlaceOfTheFileIsAnOsError) {
  ConfigHome home;
  stdfs::create_directories(home.settings_file());
  auto s = load_settings_from(home.settings_file());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "Is a directory (os error 21)");
}

TEST(SettingsFile, SaveFailsWhenTheFolderCannotBeMade) {
  // Permission bits do not stop root, so the save would succeed and the check would mean nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0500);
  // Mode 0500 lacks the write bit, so making the subfolder is the step that fails.
  auto r = save_settings(default_settings(), dir / "quillstone/settings.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Permission denied (os error 13)");
}

// store_settings splits the record: the keys go to the credential store and the rest to the file.
// load_settings joins them again, so callers see a complete record.
TEST(ProviderKeys, StayOutOfTheFileAndComeBackOnLoad) {
  ConfigHome home;
  auto store = make_file_credential_store(home.path() / "secrets.json");
  Settings s = default_settings();
  s.providers["openai"].api_key = "sk-secret-value";
  ASSERT_TRUE(store_settings(s, *store, home.settings_file()).has_value());
  EXPECT_EQ(testing::read_file(home.settings_file()).find("sk-secret-value"), std::string::npos);
  auto loaded = load_settings(*store, home.settings_file());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->providers.at("openai").api_key, "sk-secret-value");
  // Comparing the whole record shows that the other providers, with or without keys, survive the
  // split too.
  EXPECT_EQ(*loaded, s);
  struct stat st{};
  ASSERT_EQ(::stat((home.path() / "secrets.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The second save has to delete two entries for different reasons: one provider is still there
// with an empty key, the other is gone from the record. The record alone no longer names "custom",
// so removing the keys of the listed providers would leave its key behind.
TEST(ProviderKeys, ClearedKeyAndDroppedProviderLeaveNothingBehind) {
  ConfigHome home;
  auto store = make_file_credential_store(home.path() / "secrets.json");
  Settings s = default_settings();
  s.providers["openai"].api_key = "k1";
  s.providers["custom"] = {ProviderProtocol::OpenAi, "https://x.example/v1", "k2", "m"};
  ASSERT_TRUE(store_settings(s, *store, home.settings_file()).has_value());
  s.providers["openai"].api_key.clear();
  s.providers.erase("custom");
  ASSERT_TRUE(store_settings(s, *store, home.settings_file()).has_value());
  // The outer result says whether the store could be read and the inner optional whether there is
  // an entry; the arrow looks at the inner one.
  EXPECT_FALSE(store->get(provider_key_account("openai"))->has_value());
  EXPECT_FALSE(store->get(provider_key_account("custom"))->has_value());
}

TEST(ProviderKeys, AKeyStillInTheFileIsUsed) {
  ConfigHome home;
  auto store = make_file_credential_store(home.path() / "secrets.json");
  Settings s = default_settings();
  s.providers["openai"].api_key = "from-an-older-file";
  // save_settings writes the record as it is, key included, and leaves the store empty. Loading
  // must then keep the key from the file and not blank it because the store has none.
  ASSERT_TRUE(save_settings(s, home.settings_file()).has_value());
  auto loaded = load_settings(*store, home.settings_file());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->providers.at("openai").api_key, "from-an-older-file");
}

}  // namespace
}  // namespace fw::config

namespace fw::config {
namespace {

// The bus address points to a socket that does not exist, so no secret service can be reached on
// any machine. Setting, reading and removing must then all work on the file, which is readable by
// its owner alone.
TEST(CredentialStore, FallsBackToAPrivateFileWhenNoSecretServiceAnswers) {
  testing::TempDir dir;
  EnvGuard bus("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  auto store = make_secret_service_store(dir / "credentials.json");
  ASSERT_TRUE(store->set("provider:openai", "k1").has_value());
  auto got = store->get("provider:openai");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<std::string>("k1"));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(store->remove("provider:openai").has_value());
  // Reading an entry after its removal succeeds and gives an empty value, not an error.
  EXPECT_FALSE(store->get("provider:openai")->has_value());
}

}  // namespace
}  // namespace fw::config
