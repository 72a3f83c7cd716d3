#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test: the C++ tests,
# the web interface's type check and unit tests, the end-to-end tests of the real program
# under a virtual display (also built once against the stand-in cloud backend), the search
# engine's tests again under the address and undefined-behaviour sanitizers, its concurrent
# tests under the thread sanitizer, and a short coverage-guided fuzzing run of every fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# The program is built twice (the second time against the stand-in cloud backend); ccache
# shares the objects of the two build folders only when it ignores the folder's path.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Every configuration is compiled once from scratch here: batches twice a developer's size
# parse the shared headers fewer times.
batch=-DCMAKE_UNITY_BUILD_BATCH_SIZE=16

# The engine's own tests are left to the sanitizer build below, which compiles and runs every
# one of them; this build keeps the program, the back end's tests and the end-to-end suites.
cmake -S . -B build -G Ninja "$batch" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_WERROR=ON -DFW_BUILD_ENGINE_TESTS=OFF
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
# The program built against the stand-in cloud backend: sign-up, sync and sharing end to end.
tests/e2e/cloud/run.sh build build-cloud

# Assertions stay on here (no NDEBUG), and -O1 keeps the instrumented build quick.
cmake -S . -B build-asan -G Ninja "$batch" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
  -DFW_BUILD_APP=OFF -DFW_SANITIZE=ON -DFW_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L engine -j"$jobs" --output-on-failure

# The concurrent parts under the thread sanitizer: in the engine, readers reloading while
# searches run, the document store's compressor thread, the index writer's workers and merges
# (also merges that commits, removals and failures meet, and writers dropped while they run);
# in the back end, the pool that runs the window's commands. Only the programs that exercise
# threads are built.
tsan_tests=(teralith_reload_test teralith_reader_test teralith_store_test teralith_writer_model_test
  teralith_writer_test backend_commands_test)
cmake -S . -B build-tsan -G Ninja "$batch" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
  -DFW_SANITIZE=thread -DFW_WERROR=ON
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$" -j"$jobs" --output-on-failure

# Every fuzz target under libFuzzer for FW_FUZZ_SECONDS (20 s) from its seeds, as many at
# once as there are processors; a crash fails the run and prints the input that caused it.
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja "$batch" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
  -DCMAKE_C_FLAGS="-O1 -g1" -DFW_FUZZ=ON -DFW_WERROR=ON
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz -L libfuzzer -j"$jobs" --output-on-failure
