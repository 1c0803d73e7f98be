#!/usr/bin/env bash
# Runs a command on an X display of its own, with Qt's xcb platform: starts
# Xvfb on a display number no other server holds (Xvfb picks it and reports
# it through -displayfd once it accepts clients), runs the command with
# DISPLAY naming it, and stops the server when the command ends, however it
# ends. The command's status is the script's. A server that cannot be started
# fails the run with its reason (scripts/deps installs Xvfb).
#
#   on-xvfb.sh COMMAND [ARGUMENTS...]
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "on-xvfb: Xvfb is not installed (scripts/deps installs it)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pagrin-xvfb.XXXXXX")
server=
stop_server() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# The server ends with this script even when the script itself is killed (a
# test's timeout): setpriv has the kernel send it SIGTERM then.
mkfifo "$work/display"
setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
  3>"$work/display" 2>"$work/server.log" &
server=$!
# The number arrives once the server is ready; end of file when it died first.
display=
read -r display <"$work/display" || true
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "on-xvfb: Xvfb did not start; its output:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

status=0
DISPLAY=:$display QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
