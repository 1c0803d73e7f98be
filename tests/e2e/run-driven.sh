#!/usr/bin/env bash
# Runs a Qt program offscreen with the driver plugin preloaded, following a
# driver script, and fails unless the program ends normally and the driver did
# every step.
#
#   run-driven.sh DRIVER-LIBRARY SCRIPT-FILE PROGRAM [ARGUMENTS...]
#
# PAGRIN_E2E_TIMEOUT (seconds, default 300) bounds the run. With
# PAGRIN_E2E_TRACE set the driver logs each step.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: $0 DRIVER-LIBRARY SCRIPT-FILE PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
driver=$1
script=$2
shift 2

result=$(mktemp "${TMPDIR:-/tmp}/pagrin-e2e-result.XXXXXX")
trap 'rm -f "$result"' EXIT
: >"$result"

# A sanitizer build's runtime must come first among the libraries loaded.
# awk reads ldd's whole output: leaving early would let ldd die of a broken
# pipe, and the run would end here without a word.
preload=$driver
asan=$(ldd "$1" 2>/dev/null | awk '/libasan/ && !found {print $3; found = 1}') || asan=
if [[ -n $asan ]]; then
  preload=$asan:$preload
fi

status=0
QT_QPA_PLATFORM=offscreen PAGRIN_E2E_SCRIPT=$script PAGRIN_E2E_RESULT=$result \
  timeout "${PAGRIN_E2E_TIMEOUT:-300}" env LD_PRELOAD="$preload" "$@" || status=$?
outcome=$(cat "$result")
if [[ $status -ne 0 || $outcome != ok ]]; then
  echo "run-driven: $(basename "$1") ended with status $status; driver: ${outcome:-never armed}" >&2
  exit 1
fi
