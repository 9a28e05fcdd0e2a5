#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target for the given number of seconds, each on a fresh copy of its seed
# corpus in fuzz/corpus/<target>. Prints one line per target: executions, coverage and the
# crashes found with their artifact paths. Not part of `make test`.
#
#   tools/run-fuzzers.sh [SECONDS] [TARGET...]
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets at a time, default 2),
# FUZZ_OUT (where runs are kept, default $FUZZ_BUILD_DIR/runs/<time>).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-2}
out=${FUZZ_OUT:-$build/runs/$(date -u +%Y%m%d-%H%M%S)}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
nice -n 19 cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz-}" >/dev/null

# A crash ends a libFuzzer run, so the target is started again (on the corpus grown so far)
# until its time is spent; every crash, timeout or out-of-memory input stays in artifacts/.
# The timeout is generous because the machine is shared and a busy moment is not a hang.
run_target() {
  local target=$1 dir="$out/$1"
  # The targets' temporary files go inside the run, so a crashed process leaves nothing behind
  # elsewhere.
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  local end=$((SECONDS + seconds)) executions=0 restarts=0 log
  while [ $SECONDS -lt "$end" ] && [ $restarts -lt 50 ]; do
    log="$dir/run-$restarts.log"
    TMPDIR="$dir/tmp" nice -n 19 "$build/fuzz/fuzz-$target" -max_total_time=$((end - SECONDS)) -timeout=60 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" >"$log" 2>&1 || true
    executions=$((executions + $(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1 | grep . || echo 0)))
    restarts=$((restarts + 1))
  done
  local coverage
  coverage=$(cat "$dir"/run-*.log | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) .*/\1 \2/p' | sort -n -k1,1 -k2,2 | tail -1)
  # slow-unit-* files are only notes; crash, leak, timeout and oom files are findings.
  local crashes=()
  for artifact in "$dir"/artifacts/{crash,leak,timeout,oom}-*; do
    [ -e "$artifact" ] && crashes+=("$artifact")
  done
  printf '%s: executions %d, cov %s, ft %s, crashes %d%s\n' "$target" "$executions" \
    "${coverage% *}" "${coverage#* }" "${#crashes[@]}" \
    "$([ ${#crashes[@]} -gt 0 ] && printf ' %s' "${crashes[@]}")" >"$dir/summary"
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

for target in "${targets[@]}"; do cat "$out/$target/summary"; done
echo "runs kept in $out"
