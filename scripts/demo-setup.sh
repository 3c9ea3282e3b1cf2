# Sourced by demo.sh and golden-trace.sh: the demo's program directory and its four simulated panels.
#   COM1  Orvanta 5121 that the demo package updates
#   COM2  Orvanta 6160, another model
#   COM3  Orvanta 5160 whose secondary processor does not report (load "Demo 5160 update"
#         and use Fix Secondary)
#   COM4  Orvanta 5120 stuck in its bootloader (Emergency Search, model 5120/1/2)
#
# demo_setup BUILD_DIR DEMO_DIR fills DEMO_DIR (packages, recovery images, licence, [Ports] map),
# exports ORVANTA_APP_DIR=DEMO_DIR, starts orvanta-panelsim in the background and sets sim_pid;
# the caller stops it.
demo_setup() {
  local build="$1" demo="$2"
  local here cli sim pair
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cli="$build/src/cli/orvanta-cli"
  sim="$build/tools/panelsim/orvanta-panelsim"

  export ORVANTA_APP_DIR="$demo"
  mkdir -p "$demo/Library"
  "$cli" pack --type 13 --main 3.18 --sec 2.6 "$here/demo/demo-main.hex" \
    "$here/demo/demo-sec.hex" -o "$demo/Library/Demo 5121 update.OVF" >/dev/null
  "$cli" pack --type 0 --main 1.1 --sec 1.1 "$here/demo/base-5160-main.hex" \
    "$here/demo/base-5160-sec.hex" -o "$demo/Library/Demo 5160 update.OVF" >/dev/null
  for pair in 12:5120 0:5160 3:6160; do
    "$cli" pack --type "${pair%%:*}" --main 1.0 --sec 1.0 \
      "$here/demo/base-${pair#*:}-main.hex" "$here/demo/base-${pair#*:}-sec.hex" --images-to "$demo" >/dev/null
  done
  cp "$here/packaging/Software License Agreement.rtf" "$demo/"

  "$sim" \
    --panel "com=1;type=13;main=3.17;sec=2.5;serial=0.0.1.17;setting=19200,o,8,2;after=3.18/2.6" \
    --panel "com=2;type=3;main=2.4;sec=1.9;serial=0.0.7.3;setting=38400,n,8,2" \
    --panel "com=3;type=0;main=1.0;secondary=no;setting=9600,n,8,2;after=1.1/1.1" \
    --panel "com=4;type=12;main=1.0;sec=1.0;stuck=yes;setting=57600,n,8,2;after=1.0/1.0" \
    >"$demo/ports.txt" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^COM4=' "$demo/ports.txt" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "orvanta-panelsim did not start" >&2; return 1; }
    sleep 0.1
  done
  grep -q '^COM4=' "$demo/ports.txt" || { echo "orvanta-panelsim gave no ports" >&2; return 1; }
  cat "$demo/ports.txt" >"$demo/OrvantaUpdate.ini"
}
