#!/usr/bin/env bash
# golden-trace.sh [--runs N] BUILD_DIR OUT_DIR
# Runs the four demo jobs with orvanta-cli, each on its own copy of the demo (demo-setup.sh), all
# at the same time, and writes per job into OUT_DIR:
#   <job>.trace   every byte sent and received (--trace)
#   <job>.out     stdout, <job>.err  stderr, <job>.status  exit status
# In the output the demo directory is written as <demo> and each simulated port's device as
# <COMn> (a pseudo-terminal's number, and so the width of its column, differs from run to run).
#   update        update "Demo 5121 update" (COM1 is updated)
#   other-model   search "Demo 5121 update" (COM2, another model, is found and left alone)
#   fix-secondary fix-secondary "Demo 5160 update" (COM3)
#   emergency     emergency --model 5120 (COM4 is stuck in its bootloader)
# With --runs N the jobs run N times and each wait before a write is the shortest of the N (a
# timer is only ever late, so the shortest is the one the tool meant). Record the reference with:
#   scripts/golden-trace.sh --runs 3 build tests/golden
set -euo pipefail
runs=1
if [ "${1:-}" = --runs ]; then runs="$2"; shift 2; fi
[ $# -eq 2 ] && [ "$runs" -ge 1 ] || { echo "usage: $0 [--runs N] BUILD_DIR OUT_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
cli="$build/src/cli/orvanta-cli"
. "$(dirname "$0")/demo-setup.sh"
jobs=(update other-model fix-secondary emergency)

# run_job DIR JOB ARGS...
run_job() {
  local dir="$1" job="$2"; shift 2
  local status
  demo="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-golden.XXXXXX")"
  sim_pid=""
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; rm -rf "$demo"' EXIT
  demo_setup "$build" "$demo"
  status=0
  (cd "$demo" && "$cli" --trace "$dir/$job.trace" "$@") </dev/null >"$dir/$job.out" 2>"$dir/$job.err" || status=$?
  echo "$status" >"$dir/$job.status"
  local expr=(-e "s|${demo//./\\.}|<demo>|g") com dev
  while IFS== read -r com dev; do
    if [[ $com == COM* ]]; then expr+=(-e "s|$dev\\b *|<$com> |g"); fi
  done <"$demo/ports.txt"
  sed -i "${expr[@]}" "$dir/$job.out" "$dir/$job.err"
}

# run_jobs DIR: the four jobs at the same time.
run_jobs() {
  local pids=() pid failed=0
  ( run_job "$1" update update "Demo 5121 update.OVF" ) & pids+=($!)
  ( run_job "$1" other-model search "Demo 5121 update.OVF" ) & pids+=($!)
  ( run_job "$1" fix-secondary fix-secondary "Demo 5160 update.OVF" ) & pids+=($!)
  ( run_job "$1" emergency emergency --model 5120 ) & pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

if [ "$runs" -eq 1 ]; then
  run_jobs "$out"
  exit
fi

tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-golden-runs.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
for ((i = 1; i <= runs; i++)); do
  mkdir "$tmp/$i"
  run_jobs "$tmp/$i"
done
for job in "${jobs[@]}"; do
  for ((i = 2; i <= runs; i++)); do
    for kind in out err status; do
      cmp -s "$tmp/1/$job.$kind" "$tmp/$i/$job.$kind" || { echo "$job.$kind differs between runs" >&2; exit 1; }
    done
  done
  cp "$tmp/1/$job.out" "$tmp/1/$job.err" "$tmp/1/$job.status" "$out/"
  # The first run's trace with each write moved earlier on its port (and what follows it there)
  # so that its wait is the shortest of all runs; the runs must have written the same.
  files=()
  for ((i = 2; i <= runs; i++)); do files+=("$tmp/$i/$job.trace"); done
  awk -v n="$runs" '
    FNR == 1 { f++ }
    {
      key = f SUBSEP $2
      wait = $1 - ((key in last) ? last[key] : 0)
      last[key] = $1
      if ($3 == ">") {
        k = ++writes[key]
        sent = $0; sub(/^[0-9]+ /, "", sent)
        if (f == 1) { bytes[$2, k] = sent; shortest[$2, k] = wait }
        else {
          if (bytes[$2, k] != sent) differ = 1
          if (f < n && wait < shortest[$2, k]) shortest[$2, k] = wait
          if (f == n && wait > shortest[$2, k]) shift[$2] += wait - shortest[$2, k]
        }
      }
      if (f == n) print ($1 - shift[$2]) substr($0, length($1) + 1)
    }
    END {
      for (key in writes) { split(key, p, SUBSEP); if (writes[key] != writes[1, p[2]]) differ = 1 }
      if (differ) { print "the runs wrote different bytes" > "/dev/stderr"; exit 1 }
    }' "${files[@]}" "$tmp/1/$job.trace" >"$out/$job.trace"
done
