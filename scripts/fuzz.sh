#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset (scripts/build.sh fuzz first), or
# of the tree VELOUR_FUZZ_BUILD names (the asan preset builds them too).
#   scripts/fuzz.sh replay [T..]      every seed corpus (or the named ones) once
#   scripts/fuzz.sh run SECONDS [T..] each target (or the named ones) for SECONDS
# New inputs go to build/fuzz/corpus/<target> (the committed seeds stay as
# they are); crashes to build/fuzz/crashes/. VELOUR_FUZZ_JOBS targets run at
# once (default 2); VELOUR_FUZZ_SEED fixes the random seed, so that a short
# run repeats the same inputs. The exit status is non-zero when any target failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin="$root/${VELOUR_FUZZ_BUILD:-build/fuzz}/bin"
mode="${1:-replay}"
[ $# -gt 0 ] && shift
seconds=60
if [ "$mode" = run ] && [ $# -gt 0 ]; then seconds=$1; shift; fi
jobs="${VELOUR_FUZZ_JOBS:-2}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
mkdir -p "$root/build/fuzz/crashes" "$root/build/fuzz/logs"

# Leaks in a target are reported, but the libraries' caches that live until
# exit are not leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export VELOUR_BACKEND=headless

one() {
  local t=$1 log="$root/build/fuzz/logs/$1.log"
  [ -x "$bin/$t" ] || { echo "$t: missing from $bin: build the fuzz preset first" >&2; return 1; }
  local common=(-rss_limit_mb=2048 -timeout=20 -max_len=65536 -artifact_prefix="$root/build/fuzz/crashes/$t-")
  [ -f "$root/fuzz/$t.dict" ] && common+=(-dict="$root/fuzz/$t.dict")
  [ -n "${VELOUR_FUZZ_SEED:-}" ] && common+=(-seed="$VELOUR_FUZZ_SEED")
  if [ "$mode" = replay ]; then
    "$bin/$t" "${common[@]}" -runs=0 "$root/fuzz/corpus/$t" >"$log" 2>&1
  else
    mkdir -p "$root/build/fuzz/corpus/$t"
    "$bin/$t" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$root/build/fuzz/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1
  fi
  local rc=$?
  if [ $rc -eq 0 ]; then echo "$t: ok ($(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo replayed) runs)"
  else echo "$t: FAILED (see $log)"; tail -40 "$log"; fi
  return $rc
}

failed=0
running=0
pids=()
for t in "${targets[@]}"; do
  one "$t" & pids+=($!)
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
