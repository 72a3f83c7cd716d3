/*
 * Hashes the bytes with GLib and copies the digest before g_free releases the buffer that GLib
 * allocated.
 */
#include "fs/enex/md5.hpp"

#include <glib.h>

namespace fw::fs::enex {

std::string md5_hex(std::string_view bytes) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()),
                                              bytes.size());
  std::string out(digest);
  g_free(digest);
  return out;
}

}  // namespace fw::fs::enex
