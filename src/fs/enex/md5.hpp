// MD5, computed by GLib, only to match an Evernote export's media references to its
// attachments: an export names each attachment by the MD5 of its bytes. Not for anything
// secret.
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace fw::fs::enex {

// Lowercase hexadecimal digest.
std::string md5_hex(std::string_view bytes);

}  // namespace fw::fs::enex
