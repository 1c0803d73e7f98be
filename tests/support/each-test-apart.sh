#!/usr/bin/env bash
# Runs every test of a GoogleTest program in a process of its own, one after
# the other, as CTest runs the tests it discovers: for programs whose tests
# cannot share a process (one Qt application per process) that run under a
# wrapper such as on-xvfb.sh. Fails when a test fails, with its output, or
# when the program lists no test.
#
#   each-test-apart.sh PROGRAM
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 PROGRAM" >&2
  exit 2
fi
program=$1

# The listing has a line "Suite." for each suite and "  Test" (perhaps with a
# comment after it) for each of its tests.
tests=$("$program" --gtest_list_tests |
  awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }' | grep -v 'DISABLED_' || true)
if [[ -z $tests ]]; then
  echo "each-test-apart: $program lists no test" >&2
  exit 1
fi

failed=()
for test in $tests; do
  status=0
  output=$("$program" --gtest_filter="$test" 2>&1) || status=$?
  if [[ $status -ne 0 ]]; then
    echo "$output"
    failed+=("$test")
  fi
  echo "each-test-apart: $test: status $status"
done
if ((${#failed[@]})); then
  echo "each-test-apart: failed: ${failed[*]}" >&2
  exit 1
fi
