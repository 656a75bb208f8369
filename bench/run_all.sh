#!/usr/bin/env bash
# Runs every benchmark of the bench build (scripts/build.sh bench) one after
# another and prints one table of what each measured against its goal, in
# Markdown for the README. Each program's own output goes to
# build/bench/bench-logs/<name>.log. The machine's load is printed first:
# figures taken on a busy machine are not the quiet machine's. The script
# fails when a goal is not met, when a program prints fewer goal lines than it
# has goals (a lost line could hide a goal not met) or when it ends with an
# error.
#
#   bench/run_all.sh [name ...]     (names without the bench_ prefix)
set -uo pipefail
cd "$(dirname "$0")/.."
# The folders can be given (the script's own test runs stand-in programs).
bin=${BENCH_BIN:-build/bench/bin}
logs=${BENCH_LOGS:-build/bench/bench-logs}
mkdir -p "$logs"
if [ ! -d "$bin" ]; then
  echo "no $bin: run scripts/build.sh bench first" >&2
  exit 1
fi

# How many goal lines each program prints.
declare -A goal_count=(
  [browser_frames]=2 [browser_latency]=1 [client_startup]=1 [edit_typing]=2 [gdi_blend_text]=2
  [list_scroll]=1 [pelmora_node_ping]=1 [pelmora_pac_server]=4 [pelmora_reply_memory]=1 [resource_draw]=1
)
# No colour codes in the logs: a goal line must start its line.
export BENCHMARK_COLOR=false

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in "$bin"/bench_*; do names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi

read -r load1 _ < /proc/loadavg
echo "load $load1 on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
rows=()
failed=0
for name in "${names[@]}"; do
  log="$logs/$name.log"
  echo "running $name ..." >&2
  "$bin/bench_$name" > "$log" 2>&1
  rc=$?
  # Lines "goal <what>: <value> (<bound>) met|NOT MET[: why]"; escape codes
  # are taken off first, should a program still write any.
  goals=$(sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$log" | grep '^goal ' | sed 's/^goal //')
  printed=0
  if [ -n "$goals" ]; then
    while IFS= read -r g; do
      what=${g%%: *}
      rest=${g#*: }
      value=${rest%% (*}
      bound=$(sed -n 's/^[^(]*(\([^)]*\)).*/\1/p' <<< "$rest")
      verdict=${rest#*) }
      rows+=("| $what | $value | $bound | $verdict |")
      # Anything but "met" is a goal not reached.
      [ "$verdict" = met ] || failed=1
      printed=$((printed + 1))
    done <<< "$goals"
  fi
  expected=${goal_count[$name]:-1}
  if [ "$printed" -lt "$expected" ]; then
    rows+=("| $name | $printed of its $expected goal lines printed (see $log) | | NOT MET |")
    failed=1
  fi
  if [ $rc -ne 0 ]; then
    rows+=("| $name | ended with status $rc (see $log) | | NOT MET |")
    failed=1
  fi
done

echo "| benchmark | measured | goal | |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit $failed
