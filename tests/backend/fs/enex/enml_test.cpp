// ENML to Markdown, one rule per case.
#include <gtest/gtest.h>

#include "fs/enex/enml.hpp"
#include "fs/enex/md5.hpp"

namespace fw::fs::enex {
namespace {

// A row of the rule table: enml goes in, and the result must equal markdown byte for byte, with
// blanks and line feeds included.
struct Case {
  // Printed only on a mismatch, to tell which row failed.
  const char* name;
  const char* enml;
  const char* markdown;
};

// Each row is converted by its own call with no media callback, so no row depends on another.
// Blocks come out one blank line apart, and nothing is left at either end of the page.
TEST(EnmlToMarkdown, EachRule) {
  // Some rows pin the exact place of a marker. A div inside a list item starts a new block after
  // the marker, giving "- ", a blank line and then "t". Bold inside a link puts both pairs of
  // stars ahead of the bracket.
  const Case cases[] = {
      {"paragraph divs", "<en-note><div>Hello</div><div>World</div></en-note>", "Hello\n\nWorld"},
      {"a fragment with several roots", "<div>Hello</div><div>World</div>", "Hello\n\nWorld"},
      {"declaration and document type first",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note><p>x</p></en-note>",
       "x"},
      {"heading then list", "<h2>Plan</h2><ul><li>a</li><li>b</li></ul>", "## Plan\n\n- a\n- b"},
      {"every heading level", "<h1>1</h1><h6>6</h6>", "# 1\n\n###### 6"},
      {"ordered list", "<ol><li>x</li><li>y</li><li>z</li></ol>", "1. x\n2. y\n3. z"},
      {"nested lists", "<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li></ul>", "- a\n  - b\n    1. c"},
      {"list item outside a list", "<li>loose</li>", "- loose"},
      {"list item holding a div", "<ul><li><div>t</div></li></ul>", "- \n\nt"},
      {"link", "<a href=\"https://x.org/?a=1&amp;b=2\">text</a>", "[text](https://x.org/?a=1&b=2)"},
      {"link without target", "<a name=\"n\">text</a>", "text"},
      {"bold inside a link", "<a href=\"u\"><b>t</b></a>", "****[t](u)"},
      {"emphasis", "<b>b</b><strong>s</strong><i>i</i><em>e</em><s>x</s><del>d</del><strike>k</strike>",
       "**b****s***i**e*~~x~~~~d~~~~k~~"},
      {"line break and rule", "a<br/>b<hr/>c", "a\nb\n\n---\n\nc"},
      {"empty tags with spaces and attributes", "a<br />b<br clear=\"all\"/>c", "a\nb\nc"},
      {"references in a link target", "<a href=\"a?x=1&#38;y=&lt;2&gt;&amp;z\">t</a>", "[t](a?x=1&y=<2>&z)"},
      {"to-do boxes", "<en-todo checked=\"true\"/>done<br/><en-todo checked=\"false\"/>open<br/><en-todo/>bare",
       "[x] done\n[ ] open\n[ ] bare"},
      {"to-do checked is compared as written", "<en-todo checked=\"TRUE\"/>x", "[ ] x"},
      {"other elements pass their text", "<table><tr><td>a</td><td><span>b</span></td></tr></table>", "ab"},
      {"handled names in other forms write nothing", "<p/>x<br></br>y", "xy"},
      {"white space kept inside text", "<div>  two  spaces  </div>", "two  spaces"},
      {"CDATA is text", "<div><![CDATA[<b>&amp;</b>]]></div>", "<b>&amp;</b>"},
      {"comments and instructions write nothing", "<div>a<!-- hidden --><?pi x?>b</div>", "ab"},
      {"three line feeds become two", "a<br/><br/><br/><br/>b", "a\n\nb"},
      {"no-break space entity is kept", "<div>x</div><div>&nbsp;&nbsp;indented a&nbsp;b</div>",
       "x\n\n\u00a0\u00a0indented a\u00a0b"},
      {"numeric no-break space", "<div>a&#160;b</div>", "a\u00a0b"},
      {"other HTML entities stay as written", "<div>a &mdash; b &copy;</div>", "a &mdash; b &copy;"},
      {"an ampersand that begins no reference", "<div>R&D & more</div>", "R&D & more"},
      {"document type with an internal subset",
       "<!DOCTYPE en-note [<!ENTITY x \"y\"><!ATTLIST en-note a CDATA '>'>]><en-note><div>a &x; b</div></en-note>",
       "a &x; b"},
      {"empty content", "", ""},
      {"declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", ""},
  };
  // EXPECT rather than ASSERT lets the later rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(enml_to_markdown(c.enml), c.markdown) << c.name;
}

// Nesting deeper than the deepest indent keeps every item's text at that indent, so the
// page grows with the depth, not with its square.
TEST(EnmlToMarkdown, DeeplyNestedListsStopIndentingButKeepTheirText) {
  std::string enml;
  const int depth = 20000;
  // No item is closed here, so each list opens inside the item before it and item i sits at depth
  // i.
  for (int i = 0; i < depth; ++i) enml += "<ul><li>i" + std::to_string(i);
  for (int i = 0; i < depth; ++i) enml += "</li></ul>";
  ::testing::internal::CaptureStderr();
  const std::string md = enml_to_markdown(enml);
  ::testing::internal::GetCapturedStderr();
  // With the indent capped at 30 spaces, a line takes at most 39 bytes, so 20000 items stay below
  // 780,000. Two more spaces at each level would need 399,980,000 bytes for the indents alone.
  EXPECT_LT(md.size(), 2'000'000u);
  EXPECT_TRUE(md.starts_with("- i0\n  - i1\n    - i2\n")) << md.substr(0, 40);
  // Thirty spaces are fifteen levels of two, the indent that i15 has by its own depth.
  const std::string deepest(30, ' ');
  // The line feed ahead of the spaces makes the indent exact: i16 at 32 spaces would not match. So
  // i16 and i17 prove that the indent stops growing at i15.
  EXPECT_NE(md.find("\n" + deepest + "- i15\n" + deepest + "- i16\n" + deepest + "- i17\n"), std::string::npos);
  // As many items as the reader delivered, each with its text.
  EXPECT_NE(md.find(deepest + "- i200\n"), std::string::npos);
  // The check asks for i4999 and not i19999, so a parser that stops at some greater depth still
  // passes.
  EXPECT_NE(md.find("i4999"), std::string::npos) << md.size();
}

TEST(EnmlToMarkdown, BrokenContentKeepsWhatWasReadAndWarns) {
  ::testing::internal::CaptureStderr();
  // The stray </span> does not match the open div, so parsing fails after "broken" has been read.
  const std::string md = enml_to_markdown("<div>kept</div><div>broken</span></div>");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(md, "kept\n\nbroken");
  // Only the prefix is compared, which leaves the wording after it free to change.
  EXPECT_TRUE(err.starts_with("ENML parse warning: ")) << err;
}

TEST(EnmlToMarkdown, MediaIsShownByTheCallersMarkup) {
  const std::string md = enml_to_markdown(
      "<div>see <en-media hash=\"ABC\" type=\"image/png\"/> and <en-media type=\"x\"></en-media></div>",
      [](std::string_view hash, std::string_view type) { return "{" + std::string(hash) + "," + std::string(type) + "}"; });
  // The second en-media has separate start and end tags and writes nothing, so the callback's text
  // appears once. The space after "and" is then at the end of the page and is trimmed.
  EXPECT_EQ(md, "see {ABC,image/png} and");
}

TEST(FinishMarkdown, CollapsesOnlyPlainRunsOfLineFeeds) {
  // Four line feeds become two, but "\n \n\n" stays because the space splits it into runs of one
  // and two. The carriage returns split the last run in the same way. Line feeds at the start go,
  // and so do the space and the ideographic space U+3000 at the end.
  EXPECT_EQ(finish_markdown("\n\n\na\n\n\n\nb\n \n\nc\r\n\r\n\r\nd \u3000"), "a\n\nb\n \n\nc\r\n\r\n\r\nd");
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Eighty bytes fill one 64-byte block and leave 16 for a second, so the state must carry over
  // between blocks.
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // MD5 appends one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fits one block.
  EXPECT_EQ(md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // One byte more makes 65, so the padding has to run into a second block.
  EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
}

}  // namespace
}  // namespace fw::fs::enex
