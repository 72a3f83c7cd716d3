#!/usr/bin/env bash
# Builds the program against the stand-in cloud backend (a fixed loopback port and a fixed
# test secret, so that the built-in address and key match the stand-in the test starts) and
# runs the cloud end-to-end test on it.
# Usage: tests/e2e/cloud/run.sh MAIN_BUILD_DIR CLOUD_BUILD_DIR   (from the source folder)
set -euo pipefail
main=$(cd "$1" && pwd)
out=$2
standin=$main/tests/cloud_standin
port=47391
secret=ferrowood-e2e-stand-in
driver=$(command -v WebKitWebDriver || echo /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebDriver)

# The stand-in's public key follows from its secret; ask it once.
db=$(mktemp -u)
# exec: the coprocess must be the stand-in itself, or the kill below leaves it running.
coproc STANDIN { exec "$standin" --db "$db" --port 0 --secret "$secret"; }
read -r line <&"${STANDIN[0]}"
kill "$STANDIN_PID"
wait "$STANDIN_PID" || true
rm -f "$db"
key=$(sed -E 's/.*"anon_key":"([^"]+)".*/\1/' <<<"$line")

# The main build's batch size, so that ccache can hand this build the main build's objects.
batch=$(sed -n 's/^CMAKE_UNITY_BUILD_BATCH_SIZE:STRING=//p' "$main/CMakeCache.txt")
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_WERROR=ON -DFW_BUILD_TESTS=OFF \
  ${batch:+-DCMAKE_UNITY_BUILD_BATCH_SIZE="$batch"} -DFW_CLOUD_URL="http://127.0.0.1:$port" -DFW_CLOUD_ANON_KEY="$key" >/dev/null
cmake --build "$out" -j"$(nproc)" --target ferrowood
FW_CLOUD_STANDIN=$standin FW_E2E_CLOUD_PORT=$port FW_E2E_CLOUD_SECRET=$secret \
  tests/e2e/run.sh "$(cd "$out" && pwd)/ferrowood" "$driver" tests/e2e/cloud
