#!/usr/bin/env bash
# The preference soak: starts a preference writer, kills it with SIGKILL at a random moment,
# checks that every set it had reported finished is in the store and that the store passes
# SQLite's integrity check; N times, on one store file. At the end every run's values are
# checked once more.
#
# Usage: scripts/soak.sh SOAK_PROGRAM [KILLS]   (KILLS default 1000; SOAK_MAX_MS, the latest
#        moment of a kill after the writer starts, default 150: a kill may land while the store
#        is being opened as well as between and inside sets)
set -uo pipefail

soak=${1:?usage: scripts/soak.sh SOAK_PROGRAM [KILLS]}
kills=${2:-1000}
max_ms=${SOAK_MAX_MS:-150}
dir=$(mktemp -d "${TMPDIR:-/tmp}/stuntline-soak.XXXXXX")
trap 'rm -rf "$dir"' EXIT
store="$dir/prefs.sqlite"
all="$dir/acks"
: >"$all"

failed=0
start=$SECONDS
for ((run = 1; run <= kills; run++)); do
  "$soak" write "$store" "$run" >"$dir/out" 2>"$dir/err" &
  pid=$!
  ms=$((RANDOM % max_ms))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # A kill can land in the middle of a line; only whole lines were promised.
  last=$(grep -E '^[0-9]+$' "$dir/out" | tail -1)
  echo "$run ${last:-0}" >"$dir/this"
  cat "$dir/this" >>"$all"
  if ! result=$("$soak" check "$store" "$dir/this"); then
    echo "soak: kill $run: $result" >&2
    failed=$((failed + 1))
  fi
done
final=$("$soak" check "$store" "$all")
final_rc=$?
echo "soak: $kills kills in $((SECONDS - start)) s, $failed failed checks; at the end: $final"
[[ $failed -eq 0 && $final_rc -eq 0 ]]
