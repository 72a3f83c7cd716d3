#!/usr/bin/env bash
# Fuzzes one libFuzzer target for a bounded time, starting from its seeds.
#
# Usage: run_libfuzzer.sh <target> <work folder> <seconds> [seed folder]
# New inputs that reach new code go to <work folder>/corpus (the seeds stay untouched); an
# input that crashes is kept in <work folder>/artifacts and printed, so it can be added
# to the seeds once mended.
set -euo pipefail
target=$1 work=$2 seconds=$3 seeds=${4:-}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
dirs=("$work/corpus")
[[ -n $seeds ]] && dirs+=("$seeds")
# The sanitizers find the symbolizer on PATH only by its real file name; give it the
# resolved path so crash reports name functions and lines.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$(readlink -f "$symbolizer")
fi
status=0
# A fixed seed (FW_FUZZ_SEED, default 1) makes a run repeatable: a finding in CI shows up
# again on a developer's machine with the same binary.
"$target" -seed="${FW_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "${dirs[@]}" || status=$?
if ((status != 0)); then
  for f in "$work"/artifacts/*; do
    [[ -f $f ]] || continue
    echo "crashing input $f:"
    od -A d -t x1z -v "$f" | head -n 40
  done
fi
exit "$status"
