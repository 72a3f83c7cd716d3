// A small stand-in for libFuzzer's driver: it replays every seed it is given and then
// runs a fixed number of mutated inputs from a fixed seed, so a fuzz target doubles as
// a repeatable test in the ordinary builds. Coverage-guided fuzzing of the same targets
// runs in the FW_FUZZ configuration, where they are linked with libFuzzer instead.
//
// Usage: target [--runs=N] [--seed=S] [--max-len=L] [file-or-folder ...]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void collect_seeds(const std::filesystem::path& path, std::vector<Bytes>& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // same order on every machine
    for (const auto& f : files) out.push_back(read_file(f));
  } else if (std::filesystem::is_regular_file(path, ec)) {
    out.push_back(read_file(path));
  } else {
    std::fprintf(stderr, "fuzz driver: no such seed %s\n", path.c_str());
  }
}

void run(const Bytes& input) {
  // Copy into an exact-size buffer so the address sanitizer sees reads past the end.
  auto* buf = new uint8_t[input.size() ? input.size() : 1];
  if (!input.empty()) std::memcpy(buf, input.data(), input.size());
  LLVMFuzzerTestOneInput(buf, input.size());
  delete[] buf;
}

Bytes mutate(const std::vector<Bytes>& seeds, std::mt19937_64& rng, size_t max_len) {
  Bytes b = seeds.empty() ? Bytes{} : seeds[rng() % seeds.size()];
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!b.empty()) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // set a byte to an interesting value
        if (!b.empty()) {
          static constexpr uint8_t kValues[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '"', '{', '[', ':', ','};
          b[rng() % b.size()] = kValues[rng() % std::size(kValues)];
        }
        break;
      case 2:  // truncate
        if (!b.empty()) b.resize(rng() % b.size());
        break;
      case 3:  // insert random bytes
        if (b.size() < max_len) {
          size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
          size_t n = 1 + rng() % 8;
          for (size_t i = 0; i < n; ++i) b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        }
        break;
      case 4:  // erase a range
        if (b.size() > 1) {
          size_t at = rng() % b.size();
          size_t n = 1 + rng() % std::min<size_t>(16, b.size() - at);
          b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        }
        break;
      case 5:  // duplicate a range
        if (!b.empty() && b.size() < max_len) {
          size_t at = rng() % b.size();
          size_t n = 1 + rng() % std::min<size_t>(32, b.size() - at);
          Bytes part(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
          b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), part.begin(), part.end());
        }
        break;
      default:  // splice with another seed
        if (seeds.size() > 1) {
          const Bytes& other = seeds[rng() % seeds.size()];
          size_t cut = b.empty() ? 0 : rng() % b.size();
          size_t from = other.empty() ? 0 : rng() % other.size();
          b.resize(cut);
          b.insert(b.end(), other.begin() + static_cast<long>(from), other.end());
        }
        break;
    }
  }
  if (b.size() > max_len) b.resize(max_len);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  uint64_t seed = 1;
  size_t max_len = 4096;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::stol(arg.substr(7));
    else if (arg.rfind("--seed=", 0) == 0) seed = std::stoull(arg.substr(7));
    else if (arg.rfind("--max-len=", 0) == 0) max_len = std::stoul(arg.substr(10));
    else collect_seeds(arg, seeds);
  }
  for (const auto& s : seeds) run(s);
  run({});
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) run(mutate(seeds, rng, max_len));
  std::printf("fuzz driver: %zu seeds, %ld mutated runs, no failure\n", seeds.size(), runs);
  return 0;
}
