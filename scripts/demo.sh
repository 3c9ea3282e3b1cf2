#!/usr/bin/env bash
# Opens orvanta-update on the four simulated panels of demo-setup.sh in a throw-away program
# directory. Closing the window stops the simulator and removes the directory.
set -euo pipefail
build="$1"; shift
app="$build/src/app/orvanta-update"
. "$(dirname "$0")/demo-setup.sh"

demo="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-demo.XXXXXX")"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT INT TERM

demo_setup "$build" "$demo"
echo "Demo program directory: $demo"
"$app" "$@"
