#!/usr/bin/env bash
# Runs every test function of every QtTest suite in a process of its own, so a
# function that passes only after another one has run shows up.
#   usage: tests/run-each-alone.sh [BUILD_DIR] [SUITE_REGEX]
# BUILD_DIR defaults to build/default; SUITE_REGEX picks suites by name.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
pattern=${2:-.}
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='vornel.*.debug=false'
failed=()
ran=0
for suite in "$build"/tests/tst_*; do
  [ -x "$suite" ] && [ -f "$suite" ] || continue
  name=$(basename "$suite")
  [[ $name =~ $pattern ]] || continue
  for fn in $("$suite" -functions 2>/dev/null | sed -n 's/()$//p'); do
    ran=$((ran + 1))
    if out=$("$suite" "$fn" 2>&1); then
      echo "pass $name $fn"
    else
      echo "FAIL $name $fn"
      echo "$out" | grep -E '^(FAIL|XPASS|QFATAL)|Loc:' | head -6 | sed 's/^/    /'
      failed+=("$name $fn")
    fi
  done
done
if [ $ran -eq 0 ]; then
  echo "no test function matched $pattern under $build/tests" >&2
  exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "${#failed[@]} function(s) fail alone:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "each of the $ran functions passes alone"
