// Tokens, hashes and random values of the stand-in, on OpenSSL.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "standin.hpp"

namespace standin {

namespace {

// Turns bytes into text forms and builds the signed tokens from them. sign_jwt encodes header and
// payload with base64url and signs that text with hmac_sha256; verify_jwt repeats the signing on
// the text it receives and compares. Random values and digests leave as lowercase hex, two
// characters a byte, so they can be stored and compared as plain strings. Nothing here keeps state
// between calls.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Returns the 32 raw bytes, not hex, because the token signature is the base64url form of the
// bytes themselves.
std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

}  // namespace

std::string base64url(const std::string& bytes) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    // A byte yields one or two characters, and the bits not yet written wait in the low end of
    // acc; older bits shifted out at the top were already written.
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // The 2 or 4 bits left over are filled with zeros on the right, and no padding sign is added:
  // "A" (0x41) gives 16 and 16, so "QQ".
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::optional<std::string> from_base64url(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // The length 64 leaves out the terminating zero of the array, so a zero byte in the text is
    // refused like any other foreign character, "=" included.
    const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!p) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string random_hex(size_t n) {
  std::string bytes(n, '\0');
  // Throws on failure, since the buffer would otherwise go out as predictable zeros.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

std::string random_uuid() {
  std::string h = random_hex(16);
  h[12] = '4';
  // Keeps the low two bits of the digit and forces it into 8 to b, the UUID variant: e is 14, 14 &
  // 3 is 2, which gives a.
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return hex(d, sizeof d);
}

// The salt goes in as the hex text that is stored, not decoded. A change to the round count, the
// digest or the output size makes the stored hashes stop matching.
std::string password_hash(const std::string& password, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
                    EVP_sha256(), sizeof out, out);
  return hex(out, sizeof out);
}

bool same_secret(const std::string& a, const std::string& b) {
  // The sizes must be compared first, as CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sign_jwt(const Json& payload, const std::string& secret) {
  const std::string input = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload.dump());
  return input + "." + base64url(hmac_sha256(secret, input));
}

std::variant<Json, std::string> verify_jwt(const std::string& token, const std::string& secret, int64_t now_s) {
  const size_t a = token.find('.');
  // Without a first dot, b becomes npos as well, so the next line's test covers both cases; it
  // lets through exactly two dots.
  const size_t b = a == std::string::npos ? a : token.find('.', a + 1);
  if (b == std::string::npos || token.find('.', b + 1) != std::string::npos) return std::string("malformed token");
  const auto header = from_base64url(token.substr(0, a));
  const auto payload = from_base64url(token.substr(a + 1, b - a - 1));
  if (!header || !payload) return std::string("malformed token");
  const Json h = Json::parse(*header, nullptr, false);
  // Only the one algorithm: a token naming "none" or another one is refused outright.
  if (!h.is_object() || h.value("alg", "") != "HS256") return std::string("unexpected signing algorithm");
  if (!same_secret(base64url(hmac_sha256(secret, token.substr(0, b))), token.substr(b + 1))) {
    return std::string("invalid signature");
  }
  Json p = Json::parse(*payload, nullptr, false);
  if (!p.is_object()) return std::string("malformed token");
  // A token without exp does not expire, which the public key relies on. The end is exclusive: exp
  // 1000 passes at 999 and is refused at 1000.
  if (p.contains("exp") && (!p["exp"].is_number_integer() || p["exp"].get<int64_t>() <= now_s)) {
    return std::string("token is expired");
  }
  return p;
}

}  // namespace standin
