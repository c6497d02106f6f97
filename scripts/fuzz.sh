#!/usr/bin/env bash
# Runs the libFuzzer programs of a fuzz build and prints, per target, the executions, the
# coverage reached and the findings (inputs that crashed, leaked or broke an invariant).
#
# Usage: scripts/fuzz.sh BUILD_DIR
#   FUZZ_TIME=S      seconds per target (default 180)
#   FUZZ_RUNS=N      stop a target after N executions instead (0: no limit, the default)
#   FUZZ_JOBS=N      targets fuzzed at the same time (default 1; each uses one core)
#   FUZZ_TARGETS="a b"  only these targets (names as in fuzz/CMakeLists.txt)
#   FUZZ_RSS_MB=N    memory limit per target (default 2048)
#
# Each target grows its own working corpus in BUILD_DIR/fuzz-corpus/<name>, seeded from the
# checked-in fuzz/corpus/<name>, so the checked-in seeds change only when someone copies an
# input there on purpose. Findings land in BUILD_DIR/fuzz-findings/<name>/; copy one into
# fuzz/corpus/<name>/ once it is fixed, and `make test` keeps trying it.
# Exit status: 1 when any target had a finding.
set -uo pipefail

build=${1:?usage: scripts/fuzz.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
time_per=${FUZZ_TIME:-180}
runs=${FUZZ_RUNS:-0}
jobs=${FUZZ_JOBS:-1}
rss=${FUZZ_RSS_MB:-2048}

targets=()
if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  for f in "$build"/fuzz/fuzz_*; do
    [[ -x "$f" ]] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no fuzz programs in $build/fuzz" >&2
  exit 2
fi

run_one() {
  local name=$1
  local bin="$build/fuzz/fuzz_$name"
  local corpus="$build/fuzz-corpus/$name"
  local findings="$build/fuzz-findings/$name"
  local log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  [[ -d "$here/fuzz/corpus/$name" ]] && cp -n "$here/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null
  local limits=(-max_total_time="$time_per")
  [[ "$runs" != 0 ]] && limits=(-runs="$runs")
  local start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" "${limits[@]}" -rss_limit_mb="$rss" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
  local rc=$?
  local secs=$((SECONDS - start))
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  local found
  found=$(find "$findings" -type f | wc -l)
  printf '%-16s %12s execs  cov %6s  ft %7s  %6ss  findings %s%s\n' "$name" "${execs:-?}" "${cov:-?}" \
    "${ft:-?}" "$secs" "$found" "$([[ $rc -ne 0 ]] && echo "  (exit $rc, see $log)")"
}

echo "fuzz: ${#targets[@]} targets, $([[ "$runs" != 0 ]] && echo "$runs executions" || echo "${time_per}s") each, $jobs at a time"
status=0
running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for name in "${targets[@]}"; do
  [[ -n "$(find "$build/fuzz-findings/$name" -type f 2>/dev/null)" ]] && status=1
done
exit $status
