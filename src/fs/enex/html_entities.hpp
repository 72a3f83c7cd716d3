// Evernote writes HTML entity references ("&nbsp;") into its XML, which XML itself does
// not define. Left alone, the XML reader either stops at them or loses the text around
// them; rewritten first, every character of the note survives.
//
// Thread safety: pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fw::fs::enex {

// The document with "&nbsp;" as "&#160;" (a no-break space), any other reference to an
// entity that XML does not predefine kept as literal text ("&mdash;" reads as the six
// characters "&mdash;"), and a "&" that begins no reference kept as a literal "&".
// Comments, CDATA sections, processing instructions and declarations ("<!DOCTYPE …>")
// are copied unchanged.
std::string rewrite_html_entities(std::string_view xml);

// The length of the declaration that opens `xml` ("<!DOCTYPE …>"): up to the ">" outside
// quotes and outside the brackets of an internal subset, or the whole text when it never
// ends. REQUIRES: `xml` begins with "<!".
size_t declaration_length(std::string_view xml);

}  // namespace fw::fs::enex
