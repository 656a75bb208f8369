#!/usr/bin/env bash
# Runs every benchmark of the bench build (scripts/build.sh bench) one after
# another and prints one table of what each measured against its goal, in
# Markdown for the README. Each program's own output goes to
# build/bench/bench-logs/<name>.log. The machine's load is printed first:
# figures taken on a busy machine are not the quiet machine's.
#
#   bench/run_all.sh [name ...]     (names without the bench_ prefix)
set -uo pipefail
cd "$(dirname "$0")/.."
bin=build/bench/bin
logs=build/bench/bench-logs
mkdir -p "$logs"
if [ ! -d "$bin" ]; then
  echo "no $bin: run scripts/build.sh bench first" >&2
  exit 1
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in "$bin"/bench_*; do names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi

read -r load1 _ < /proc/loadavg
echo "load $load1 on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
rows=()
for name in "${names[@]}"; do
  log="$logs/$name.log"
  echo "running $name ..." >&2
  "$bin/bench_$name" > "$log" 2>&1
  rc=$?
  # Lines "goal <what>: <value> (<bound>) met|NOT MET[: why]".
  goals=$(grep '^goal ' "$log" | sed 's/^goal //')
  if [ -z "$goals" ]; then
    # A program without goal lines: its last line stands for it.
    last=$(grep -v '^\s*$' "$log" | tail -n 1)
    rows+=("| $name | ${last//|//} | | |")
  else
    while IFS= read -r g; do
      what=${g%%: *}
      rest=${g#*: }
      value=${rest%% (*}
      bound=$(sed -n 's/^[^(]*(\([^)]*\)).*/\1/p' <<< "$rest")
      verdict=${rest#*) }
      rows+=("| $what | $value | $bound | $verdict |")
    done <<< "$goals"
  fi
  if [ $rc -ne 0 ]; then rows+=("| $name | ended with status $rc (see $log) | | NOT MET |"); fi
done

echo "| benchmark | measured | goal | |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
