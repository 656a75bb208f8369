#!/usr/bin/env bash
# bench/run_all.sh ends with a failure exactly when a goal is not met, a goal
# line is missing or a program fails; stand-in programs print the lines.
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
stand_in() {  # name, exit status, goal lines...
  local name=$1 status=$2
  shift 2
  { echo '#!/bin/sh'; for line in "$@"; do printf "echo '%s'\n" "$line"; done; echo "exit $status"; } > "$work/bin/bench_$name"
  chmod +x "$work/bin/bench_$name"
}
stand_in met 0 "goal first: 1.20x (at most 2x) met"
stand_in not_met 0 "goal second: 2.50x (at most 2x) NOT MET"
stand_in failed_runs 0 "goal third: 1.10x (at most 2x) NOT MET: 2 runs failed"
stand_in silent 0 "nothing measured"
stand_in crashed 3 "goal fourth: 1.00x (at most 2x) met"

failures=0
check() {  # expected status, names...
  local want=$1
  shift
  BENCH_BIN="$work/bin" BENCH_LOGS="$work/logs" bash "$source_dir/bench/run_all.sh" "$@" > "$work/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "run_all.sh $*: status $got, expected $want"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}
check 0 met
check 1 not_met
check 1 met not_met
check 1 not_met met
check 1 failed_runs
check 1 silent
check 1 crashed
grep -q '| second | 2.50x | at most 2x | NOT MET |' <(BENCH_BIN="$work/bin" BENCH_LOGS="$work/logs" bash "$source_dir/bench/run_all.sh" not_met 2>/dev/null) ||
  { echo "the row of a goal not met is missing"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "run_all.sh verdicts hold"
exit $(( failures > 0 ))
