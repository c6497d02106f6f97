#!/usr/bin/env bash
# Builds with CMake and shows it briefly: one progress line (rewritten in place on a terminal),
# then every warning and error as the compiler gives it, then a one-line result.
# Usage: scripts/build.sh BUILD_DIR JOBS [TARGET...]
set -uo pipefail
dir=$1; jobs=$2; shift 2
targets=()
for t in "$@"; do targets+=(--target "$t"); done

tty=0; [[ -t 1 ]] && tty=1
compiled=0; warnings=0; errors=0; last=""; rc=1
while IFS= read -r line; do
  if [[ $line =~ ^\[\ *([0-9]+)%\]\ (Building|Linking)\ [A-Za-z+]+\ (object|static\ library|executable|shared\ library|shared\ module)\ (.*)$ ]]; then
    [[ ${BASH_REMATCH[2]} == Building ]] && compiled=$((compiled + 1))
    name=${BASH_REMATCH[4]##*/}; name=${name%.o}
    status="build: ${BASH_REMATCH[1]}% ${name}"
    if ((tty)); then printf '\r\033[K%s' "$status"; last=$status; fi
    continue
  fi
  [[ $line =~ ^\[\ *[0-9]+%\]\ Built\ target || $line =~ (Entering|Leaving)\ directory || $line =~ ^gmake || $line =~ ^make\[ ]] && continue
  [[ $line =~ ^Consolidate\ compiler\ generated\ dependencies || $line =~ ^--\  ]] && continue
  if [[ $line =~ ^__status\ ([0-9]+)$ ]]; then rc=${BASH_REMATCH[1]}; continue; fi
  if ((tty)) && [[ -n $last ]]; then printf '\r\033[K'; last=""; fi
  [[ $line == *"warning:"* ]] && warnings=$((warnings + 1))
  [[ $line == *"error:"* || $line == *"Error "* ]] && errors=$((errors + 1))
  printf '%s\n' "$line"
done < <(cmake --build "$dir" -j "$jobs" "${targets[@]}" 2>&1; echo "__status $?")
((tty)) && [[ -n $last ]] && printf '\r\033[K'
if ((rc == 0)); then
  if ((compiled == 0)); then echo "build: ${dir} up to date"
  else echo "build: ${dir}: ${compiled} files compiled, ${warnings} warnings"; fi
else
  echo "build: ${dir} FAILED (${errors} errors, ${warnings} warnings)"
  # A full disk fails a link with a message that is easy to miss among the others.
  free_mb=$(df -Pm "$dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
  if [[ -n $free_mb ]] && ((free_mb < 1024)); then
    echo "build: only ${free_mb} MB left on the disk that holds ${dir} (the test build needs about 2.5 GB)"
  fi
fi
exit "$rc"
