#!/usr/bin/env bash
# Installs every system package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # window and web view
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # libraries the back end and the engine link
  libbrotli-dev brotli libsqlite3-dev libzstd-dev liblz4-dev zlib1g-dev
  nlohmann-json3-dev libcurl4-openssl-dev libicu-dev libstemmer-dev
  libsecret-1-dev libxml2-dev
  # tests: the stand-in cloud backend signs its tokens with OpenSSL
  libssl-dev
  # tests: unit, fuzz, benchmarks, end-to-end under a virtual display
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libre2-dev
  # benchmarks: the peer engines of the bench kit (Xapian, Lucene; SQLite is above)
  libxapian-dev liblucene8-java default-jdk-headless
  clang libclang-rt-14-dev
  # coverage-guided fuzzing: clang 16 with libc++ and its libFuzzer runtime
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
  webkit2gtk-driver xvfb xauth dbus gnome-keyring
  # real input methods (IME composition) in a second engine, driven through its DevTools protocol
  chromium
  # web interface; the page's Chinese texts need a CJK font
  nodejs npm
  fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  # Node comes from elsewhere on some machines; a working node/npm is enough.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
