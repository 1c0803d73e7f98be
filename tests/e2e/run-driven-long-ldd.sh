#!/usr/bin/env bash
# run-driven.sh with an ldd whose long answer names the sanitizer runtime
# first, as a sanitizer build's program does: the run goes on to its end and
# says how the program ended, instead of stopping without a word when ldd
# meets a closed pipe.
#
#   run-driven-long-ldd.sh RUN-DRIVEN-SCRIPT
set -euo pipefail
run_driven=$1
fake=$(mktemp -d "${TMPDIR:-/tmp}/pagrin-ldd.XXXXXX")
trap 'rm -rf "$fake"' EXIT
cat >"$fake/ldd" <<'LDD'
#!/usr/bin/env bash
echo "	libasan.so.8 => /nonexistent/libasan.so.8 (0x0)"
for ((i = 0; i < 20000; ++i)); do echo "	libfiller$i.so => /nonexistent/libfiller$i.so (0x0)"; done
LDD
chmod +x "$fake/ldd"
: >"$fake/driver.so"
status=0
output=$(PATH=$fake:$PATH "$run_driven" "$fake/driver.so" /dev/null /bin/true 2>&1) || status=$?
if [[ $status -ne 1 || $output != *"run-driven: true ended with status 0; driver: never armed"* ]]; then
  echo "run-driven.sh ended with status $status and said: ${output:-nothing}" >&2
  exit 1
fi
echo "run-driven.sh said: $output"
