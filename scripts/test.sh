#!/usr/bin/env bash
# Runs the test suite through ctest and shows it briefly: each failure with its output, ctest's
# summary, then one line per skipped test with the reason it gave (ctest itself keeps that reason
# in its log only).
# Usage: scripts/test.sh BUILD_DIR JOBS [CTEST_OPTION...]   (e.g. -R NAME for some tests only)
set -uo pipefail
dir=$1; jobs=$2; shift 2
cd "$dir" || exit 1
log=Testing/Temporary/LastTest.log
rm -f "$log"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" "$@" | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
rc=${PIPESTATUS[0]}
[[ -f $log ]] || exit "$rc"
# A block of the log: "N/M Testing: NAME", the output between "Output:" and "<end of output>",
# then why ctest counted it as it did. The reason is a GoogleTest skip's message (the lines after
# "file:line: Skipped") or a line of the test's own starting with "skipped: ".
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); out = 0; taking = 0; reason = ""; next }
  /^<end of output>$/ { out = 0; next }
  /^Output:$/ { out = 1; next }
  out && /: Skipped$/ { taking = 1; next }
  out && /^\[  SKIPPED \]/ { taking = 0; next }
  out && taking { reason = reason (reason == "" ? "" : " ") $0; next }
  out && reason == "" && /^skipped: / { reason = substr($0, 10); next }
  /^Skip regular expression found in output/ { print "skipped: " name ": " (reason == "" ? "(it gave no reason)" : reason) }
' "$log"
exit "$rc"
