#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (CMake preset "sanitize"), runs the whole test suite on that build (which
# also replays each fuzz target's committed corpus), then runs each libFuzzer
# target for a bounded time. Installs what is missing first.
#   usage: tools/hardening.sh [SECONDS_PER_FUZZ_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./tools/install-deps.sh hardening
cmake --preset sanitize
cmake --build --preset sanitize --parallel "$(nproc)"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
ctest --preset sanitize --parallel "$(nproc)"

# Fuzzing: every target has a corpus folder named after it; each starts from
# its committed seeds in a scratch corpus, so nothing it finds is written into
# the repository. A crash leaves its input in build/sanitize/fuzz-artifacts/
# and fails the run.
artifacts=build/sanitize/fuzz-artifacts
mkdir -p "$artifacts"
status=0
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  scratch=$(mktemp -d)
  echo "== $target for ${seconds}s"
  if ! QT_QPA_PLATFORM=offscreen build/sanitize/tests/fuzz/$target \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$scratch" "$corpus" 2>"$artifacts/$target.log"; then
    echo "$target found a failure:"
    tail -60 "$artifacts/$target.log"
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$artifacts/$target.log" || true
  rm -rf "$scratch"
done
exit $status
