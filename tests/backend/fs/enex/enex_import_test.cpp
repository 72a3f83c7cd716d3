// Importing Evernote exports into a real wiki folder: naming, skipping, target folders,
// attachments, refusals, and the exports of other programs.
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "base/base64.hpp"
#include "fs/enex/enex_import.hpp"
#include "fs/enex/md5.hpp"
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

// The three strings go into the XML unescaped. Titles must therefore carry their own entities,
// such as &amp;amp; for an ampersand, and the content must not contain the sequence that ends a
// CDATA section.
struct Note {
  std::string title;
  std::string content;  // ENML body inside en-note
  std::string extra;    // more XML inside the note element
};

// Builds a complete export in which each note's ENML is a second XML document, with its own
// declaration, inside a CDATA section.
std::string enex(const std::vector<Note>& notes) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export3.dtd\">\n"
                  "<en-export export-date=\"20240101T000000Z\" application=\"Evernote\">\n";
  for (const auto& n : notes) {
    x += "<note><title>" + n.title + "</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
         n.content + "</en-note>]]></content>" + n.extra + "</note>\n";
  }
  return x + "</en-export>\n";
}

class EnexImport : public WikiTest {
 protected:
  // Writes the export outside the wiki and imports it.
  std::string import(const std::string& xml, const std::string& sub_dir = "") {
    // Each call overwrites the same export file. It lies outside the wiki, so listings of the wiki
    // show imported files only.
    write_file(exports_ / "export.enex", xml);
    return import_file((exports_ / "export.enex").string(), sub_dir);
  }
  std::string import_file(const std::string& path, const std::string& sub_dir = "") {
    return call("import_enex", {{"path", J(path)}, {"wikiDir", J(wiki().string())}, {"subDir", J(sub_dir)}});
  }
  TempDir exports_;
};

TEST_F(EnexImport, NotesBecomePagesNamedAfterTheirTitles) {
  // Titles are trimmed before they are compared, so the third "Plan" clashes with the first two
  // and becomes "Plan-2". Entities are decoded first, then each character unfit for a file name
  // turns into one "-": the last title's final four characters give "----". A blank title becomes
  // "untitled".
  const std::string answer = import(enex({
      {"Plan", "<div>Hello</div><div>World</div>", ""},
      {"Plan", "<div>second</div>", ""},
      {"  Plan  ", "<div>third</div>", ""},
      {"a/b: c?", "<div>x</div>", ""},
      {"   ", "<div>y</div>", ""},
      {"&lt;tag&gt; &amp; *|\"\\", "<div>z</div>", ""},
  }));
  EXPECT_EQ(answer,
            "ok:{\"imported\":[\"Plan.md\",\"Plan-1.md\",\"Plan-2.md\",\"a-b- c-.md\",\"untitled.md\",\"-tag- & ----.md\"],"
            "\"skipped\":[]}");
  // Each div becomes a paragraph of its own, set apart by a blank line.
  EXPECT_EQ(get("Plan.md"), "Hello\n\nWorld");
  EXPECT_EQ(get("Plan-1.md"), "second");
  EXPECT_EQ(get("Plan-2.md"), "third");
  EXPECT_TRUE(index_.calls().empty()) << "the index learns of imports at its next rebuild";
}

TEST_F(EnexImport, LongTitlesAreCutByCharactersAndBytes) {
  // Two limits apply. The Latin title of 250 characters is cut to 200. The Chinese one takes 3
  // bytes per character, 450 in all, and is cut to 80 characters, or 240 bytes. That leaves room
  // for "-1.md" within the 255 bytes that common file systems allow for a name.
  const std::string latin(250, 'x');
  std::string chinese;
  for (int i = 0; i < 150; ++i) chinese += "汉";
  const std::string answer = import(enex({{latin, "a", ""}, {chinese, "b", ""}, {chinese, "c", ""}}));
  std::string cut_chinese;
  for (int i = 0; i < 80; ++i) cut_chinese += "汉";
  EXPECT_EQ(answer, "ok:{\"imported\":[\"" + std::string(200, 'x') + ".md\",\"" + cut_chinese + ".md\",\"" +
                        cut_chinese + "-1.md\"],\"skipped\":[]}");
  EXPECT_EQ(get(cut_chinese + "-1.md"), "c");
}

// The fixed seed makes the titles the same on each run. Every tenth note starts with 300
// characters to force cutting, and every seventh takes one shared title, which makes 58 clashing
// notes out of 400.
TEST_F(EnexImport, SeveralHundredChineseTitlesAllImport) {
  static const char* kChars[] = {"的", "一", "是", "不", "了", "人", "我", "在", "有", "他", "这", "中", "大", "来",
                                 "上", "国", "个", "到", "说", "们", "为", "子", "和", "你", "地", "出", "道", "也",
                                 "时", "年", "：", "？", "／", "，", "。", "《", "》", " ", "a", "1"};
  std::mt19937 rng(7);
  std::vector<Note> notes;
  for (int i = 0; i < 400; ++i) {
    std::string title;
    const int len = i % 10 == 0 ? 300 : std::uniform_int_distribution<int>(1, 120)(rng);
    for (int k = 0; k < len; ++k) title += kChars[rng() % std::size(kChars)];
    if (i % 7 == 0) title = "重复的标题";
    notes.push_back({title, "<div>第" + std::to_string(i) + "篇</div>", ""});
  }
  const std::string answer = import(enex(notes));
  ASSERT_TRUE(answer.starts_with("ok:")) << answer.substr(0, 300);
  // Drops "ok:" to leave the JSON result.
  const Json r = *strict_json::parse(answer.substr(3));
  EXPECT_TRUE(r.find("skipped")->items().empty()) << answer.substr(0, 500);
  ASSERT_EQ(r.find("imported")->items().size(), 400u);
  size_t index = 0;
  for (const auto& name : r.find("imported")->items()) {
    EXPECT_LE(name.as_string().size(), 255u);
    // The names come back in the order of the notes, so the running index ties each file to its
    // own note. A mixed-up or overwritten page would show the wrong number.
    EXPECT_EQ(get(name.as_string()), "第" + std::to_string(index++) + "篇");
  }
}

TEST_F(EnexImport, EncryptedNotesAreSkippedAndOthersGoOn) {
  // Only the lowercase "base64:aes" marks a note as encrypted. The second note, with "AES" in
  // capitals and readable content, is imported normally.
  const std::string encrypted =
      "<note><title>秘密</title><content encoding=\"base64:aes\">AAAA</content></note>\n"
      "<note><title>Loose</title><content encoding=\"base64:AES\"><![CDATA[<en-note>kept</en-note>]]></content></note>\n";
  std::string xml = enex({{"Open", "<div>a</div>", ""}});
  // The extra notes go in just before the closing tag, so they follow "Open" and the export stays
  // well formed.
  xml.insert(xml.find("</en-export>"), encrypted);
  EXPECT_EQ(import(xml), "ok:{\"imported\":[\"Open.md\",\"Loose.md\"],\"skipped\":[\"《秘密》（加密内容）\"]}");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Loose.md", "Open.md"}));
}

TEST_F(EnexImport, TheExportsOwnEncodingNameAndByteOrderMarkDoNotMatter) {
  std::string xml = enex({{"café", "<div>naïve</div>", ""}});
  // Replaces the first "UTF-8", the one in the export's own declaration. The bytes stay UTF-8, so
  // a reader that believed the declaration would garble the accents.
  xml.replace(xml.find("UTF-8"), 5, "ISO-8859-1");
  EXPECT_EQ(import("\xEF\xBB\xBF" + xml), "ok:{\"imported\":[\"café.md\"],\"skipped\":[]}");
  EXPECT_EQ(get("café.md"), "naïve");
}

TEST_F(EnexImport, TitleWithAnHtmlEntityIsKept) {
  // XML itself defines only five entities and nbsp is not among them, so it needs separate
  // handling. Inside the title and text it becomes U+00A0, while the one at the start of the page
  // is trimmed away.
  EXPECT_EQ(import(enex({{"A&nbsp;B", "<div>&nbsp;x&nbsp;y</div>", ""}})),
            "ok:{\"imported\":[\"A\u00a0B.md\"],\"skipped\":[]}");
  EXPECT_EQ(get("A\u00a0B.md"), "x\u00a0y");
}

TEST_F(EnexImport, TargetSubfolders) {
  // The folder name is trimmed of spaces and tabs, and the folder is created when missing.
  EXPECT_EQ(import(enex({{"N", "<div>n</div>", ""}}), "  Notes \t"), "ok:{\"imported\":[\"N.md\"],\"skipped\":[]}");
  EXPECT_EQ(get("Notes/N.md"), "n");
  for (const std::string bad : {"../x", "a/b", "a\\b", " .. "}) {
    // The error quotes the trimmed name. For " .. " this also shows that trimming comes before the
    // check; otherwise the spaces would hide the "..".
    const std::string trimmed = bad == " .. " ? ".." : bad;
    EXPECT_EQ(import(enex({{"N", "n", ""}}), bad), "err:Invalid subdirectory name: " + trimmed);
  }
  TempDir outside;
  // "away" is a valid name, so only resolving the link reveals that it leads out of the wiki.
  stdfs::create_symlink(outside.path(), wiki() / "away");
  EXPECT_EQ(import(enex({{"N", "n", ""}}), "away"), "err:Subdirectory escapes wiki root");
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_TRUE(stdfs::is_symlink(wiki() / "away"));
}

TEST_F(EnexImport, AttachmentsAreStoredAndShown) {
  const std::string png = "\x89PNG\r\n\x1a\nfake image";
  const std::string pdf = "%PDF-1.4 fake";
  auto resource = [](const std::string& bytes, const std::string& mime, const std::string& name) {
    std::string b64 = base64::encode(bytes);
    // The break falls after the first group of four characters. The import must skip white space
    // in Base64, whereas save_resource refuses it.
    b64.insert(4, "\n  ");  // exports break their Base64 into lines
    return "<resource><data encoding=\"base64\">" + b64 + "</data><mime>" + mime +
           "</mime><resource-attributes><file-name>" + name + "</file-name></resource-attributes></resource>";
  };
  // An en-media element finds its resource by the MD5 of the decoded bytes, not by name. No
  // element refers to the PDF, so it is linked at the end of the page instead of being lost.
  // Slashes in its name become "-", which keeps it inside "_resources", and the link writes the
  // space as %20.
  const std::string answer = import(enex({
      {"Pic", "<div>before <en-media hash=\"" + fs::enex::md5_hex(png) + "\" type=\"image/png\"/> after</div>",
       resource(png, "image/png", "photo.png") + resource(pdf, "application/pdf", "../../a b.pdf")},
      {"Pic", "<en-media hash=\"" + fs::enex::md5_hex(png) + "\" type=\"image/png\"></en-media>",
       resource(png, "image/png", "")},
  }));
  EXPECT_EQ(answer, "ok:{\"imported\":[\"Pic.md\",\"Pic-1.md\"],\"skipped\":[]}");
  EXPECT_EQ(get("_resources/photo.png"), png);
  EXPECT_EQ(get("_resources/..-..-a b.pdf"), pdf);
  // A resource without a name is called "attachment", with the extension taken from its MIME type.
  // The same bytes are already stored as photo.png, but each note's resource gets its own file.
  EXPECT_EQ(get("_resources/attachment.png"), png);
  EXPECT_EQ(get("Pic.md"), "before ![[_resources/photo.png]] after\n\n[..-..-a b.pdf](_resources/..-..-a%20b.pdf)");
  EXPECT_EQ(get("Pic-1.md"), "![[_resources/attachment.png]]");
}

TEST_F(EnexImport, RefusalsBeforeAnyPageIsWritten) {
  // The byte E9 is an accented e in Latin-1, but followed by "<" it is not valid UTF-8. Such a
  // file is refused rather than converted.
  write_file(exports_ / "latin1.enex", "<en-export><note><title>caf\xE9</title></note></en-export>");
  EXPECT_EQ(import_file((exports_ / "latin1.enex").string()), "err:Failed to read file: stream did not contain valid UTF-8");
  EXPECT_EQ(import_file((exports_ / "missing.enex").string()),
            "err:Failed to read file: No such file or directory (os error 2)");
  // Both notes are complete before the error appears, so an import that wrote pages while reading
  // would already have left some behind.
  const std::string broken = enex({{"A", "a", ""}, {"B", "b", ""}}) + "<trailing>";
  const std::string answer = import(broken);
  EXPECT_TRUE(answer.starts_with("err:XML parse error: ")) << answer;
  std::string mismatched = enex({{"A", "a", ""}, {"B", "b", ""}});
  // rfind picks the second note's closing tag. The first note stays intact, yet it must not be
  // imported either.
  mismatched.replace(mismatched.rfind("</note>"), 7, "</nope>");
  EXPECT_TRUE(import(mismatched).starts_with("err:XML parse error: Opening and ending tag mismatch")) << import(mismatched);
  EXPECT_TRUE(listing().empty()) << "no page is written before the whole export has been read";
}

// Only a regular file of bounded size is read: a device or a pipe would be read without
// end, or block the window for good.
TEST_F(EnexImport, OnlyRegularFilesOfBoundedSizeAreRead) {
  // Opening a pipe for reading normally waits for a writer, and there is none here. The import
  // must recognise the pipe without waiting, or this test would hang.
  ASSERT_EQ(::mkfifo((exports_ / "pipe.enex").c_str(), 0600), 0);
  EXPECT_EQ(import_file((exports_ / "pipe.enex").string()), "err:Failed to read file: not a regular file");
  EXPECT_EQ(import_file("/dev/zero"), "err:Failed to read file: not a regular file");
  EXPECT_EQ(import_file(exports_.path().string()), "err:Failed to read file: not a regular file");
  {
    // Creates an empty file; the braces close the stream before the file is resized.
    std::ofstream big(exports_ / "big.enex");
  }
  // 1 << 30 bytes is exactly 1 GiB, so this file is a single byte over the limit.
  stdfs::resize_file(exports_ / "big.enex", (std::uintmax_t{1} << 30) + 1);  // sparse: no disk space used
  EXPECT_EQ(import_file((exports_ / "big.enex").string()), "err:Failed to read file: the export is larger than 1 GiB");
  EXPECT_TRUE(listing().empty());
}

// The counter goes on where the last note of the same title stopped, past names taken
// before the import.
TEST_F(EnexImport, ManyNotesOfOneTitleTakeTheNextFreeNames) {
  put("Plan-2.md", "older");
  // The first two notes become Plan and Plan-1, and Plan-2 is already taken. From there the note
  // at index i gets the number i + 1, so index 2 gives Plan-3 and index 299 gives Plan-300.
  std::vector<Note> notes(300, Note{"Plan", "x", ""});
  // This title equals a name that the second note has just received, so it starts a counter of its
  // own and ends as "Plan-1-1".
  notes.push_back({"Plan-1", "y", ""});
  const Json result = *strict_json::parse(import(enex(notes)).substr(3));
  const auto& imported = result.find("imported")->items();
  ASSERT_EQ(imported.size(), 301u);
  EXPECT_EQ(imported[0].as_string(), "Plan.md");
  EXPECT_EQ(imported[1].as_string(), "Plan-1.md");
  EXPECT_EQ(imported[2].as_string(), "Plan-3.md");
  EXPECT_EQ(imported[299].as_string(), "Plan-300.md");
  EXPECT_EQ(imported[300].as_string(), "Plan-1-1.md");
  EXPECT_EQ(get("Plan-2.md"), "older");
}

TEST_F(EnexImport, NamesAreNeverTakenOverOrWrittenThrough) {
  TempDir outside;
  // An existence check that follows the link would call this name free, and writing to it would
  // create victim.md outside the wiki.
  stdfs::create_symlink(outside / "victim.md", wiki() / "Plan.md");  // a dangling link
  stdfs::create_directories(wiki() / "Plan-1.md");
  EXPECT_EQ(import(enex({{"Plan", "new", ""}})), "ok:{\"imported\":[\"Plan-2.md\"],\"skipped\":[]}");
  EXPECT_FALSE(stdfs::exists(outside / "victim.md"));
}

// The exports of other programs, as published by their authors.
std::string fixture(const std::string& name) {
  // FW_SOURCE_DIR has to be supplied by the build as a string literal. The fixture folder lies
  // beside the source tree and may be absent, so the tests below skip when a file is not there.
  return std::string(FW_SOURCE_DIR) + "/../shared/fixtures/enex/" + name;
}

TEST_F(EnexImport, ExportsFromOtherPrograms) {
  struct Expect {
    std::string file;
    std::string answer;
  };
  // The second title ends in a dot, which is kept, hence the two dots before "md".
  const Expect cases[] = {
      {"pastak__enex2sb__multiple.enex", "ok:{\"imported\":[\"ノート1.md\",\"ノート2.md\",\"ノート3.md\"],\"skipped\":[]}"},
      {"laurent22__joplin__empty_content.enex",
       "ok:{\"imported\":[\"China and the case for stimulus..md\"],\"skipped\":[]}"},
      {"wormi4ok__evernote2md__empty.enex", "ok:{\"imported\":[\"Empty.md\"],\"skipped\":[]}"},
  };
  for (const auto& c : cases) {
    // GTEST_SKIP returns from the whole test, so the first absent file also ends the remaining
    // cases.
    if (!stdfs::exists(fixture(c.file))) GTEST_SKIP() << "fixtures not present";
    EXPECT_EQ(import_file(fixture(c.file), "t"), c.answer) << c.file;
    // Clears the target folder so that pages of one export cannot cause numbered names in the
    // next.
    stdfs::remove_all(wiki() / "t");
  }
}

TEST_F(EnexImport, NonBreakingSpacesKeepCodeIndented) {
  const auto path = fixture("obsidianmd__obsidian-importer__code-block-indentation.enex");
  if (!stdfs::exists(path)) GTEST_SKIP() << "fixtures not present";
  EXPECT_EQ(import_file(path), "ok:{\"imported\":[\"Indented with spaces.md\",\"Indented with non-breaking spaces.md\","
                               "\"Backslashes and markdown in code.md\"],\"skipped\":[]}");
  // Trimming applies to the ends of the page, not to each line, so the non-breaking spaces that
  // indent the inner lines survive.
  EXPECT_EQ(get("Indented with non-breaking spaces.md"),
            "def f(x):\n\n\u00a0\u00a0\u00a0\u00a0if x:\n\n"
            "\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0return 1");
}

TEST_F(EnexImport, NotWellFormedExportFromAnotherProgram) {
  const auto path = fixture("wormi4ok__evernote2md__cdata.issue.enex");
  if (!stdfs::exists(path)) GTEST_SKIP() << "fixtures not present";
  // The export as a whole must be well-formed XML, and one that is not is refused without writing
  // anything.
  EXPECT_TRUE(import_file(path).starts_with("err:XML parse error: "));
  EXPECT_TRUE(listing().empty());
}

TEST_F(EnexImport, BrokenNoteContentIsImportedAsFarAsItReads) {
  const auto path = fixture("laurent22__joplin__ImportTestCorrupt.enex");
  if (!stdfs::exists(path)) GTEST_SKIP() << "fixtures not present";
  ::testing::internal::CaptureStderr();
  // The export's outer XML is sound and only the ENML inside a note is damaged. That is read
  // leniently: a warning goes to stderr and all three notes still become pages.
  const std::string answer = import_file(path);
  // The capture ends before the first assertion, so a failing ASSERT cannot leave stderr
  // redirected for later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  EXPECT_EQ(strict_json::parse(answer.substr(3))->find("imported")->items().size(), 3u) << answer;
  EXPECT_NE(err.find("ENML parse warning: "), std::string::npos) << err;
}

TEST_F(EnexImport, PictureFromAnotherProgramIsStoredByItsHash) {
  const auto path = fixture("akosbalasko__yarle__test-withPicture.enex");
  if (!stdfs::exists(path)) GTEST_SKIP() << "fixtures not present";
  const std::string answer = import_file(path);
  ASSERT_TRUE(answer.starts_with("ok:{\"imported\":[\"")) << answer;
  const std::string page = strict_json::parse(answer.substr(3))->find("imported")->items()[0].as_string();
  const std::string text = get(page);
  const size_t at = text.find("![[_resources/");
  ASSERT_NE(at, std::string::npos) << text;
  // Takes the path between the brackets. For "![[_resources/a.png]]" at position 0 the closing
  // brackets are at 19, so 19 - 0 - 3 gives the 16 characters of "_resources/a.png".
  const std::string stored = text.substr(at + 3, text.find("]]", at) - at - 3);
  // The size bound shows that the picture was decoded in full rather than stored empty or cut
  // short.
  EXPECT_GT(stdfs::file_size(wiki() / stored), 100000u);
}

}  // namespace
}  // namespace fw::testing
