#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build directory and runs each on its seed corpus.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
# SECONDS per target (default 20); targets: details image archive_raw archive_built rtf replies signature
# (default all).
# New inputs gather in <build>/corpus/<target> and are used again by the next run; a failing input
# is kept as <build>/crash-<target>-* and the run stops with the fuzzer's report.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(details image archive_raw archive_built rtf replies signature)
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" --target orvanta_fuzz
fuzz="$build/tests/fuzz"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  log="$build/fuzz-$t.log"
  if ! "$fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crash-$t-" \
      "$build/corpus/$t" "$fuzz/seeds/$t" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz_$t failed; the input is $build/crash-$t-*" >&2
    exit 1
  fi
  echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in ${seconds} s," \
       "$(grep -cE '^#[0-9]+.*NEW' "$log" || true) new inputs"
done
