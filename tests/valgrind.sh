#!/usr/bin/env bash
# Memcheck over the unit tests, the fuzz-corpus replays and the end-to-end tests' ravo runs, in a
# build without sanitizers (valgrind cannot run ASan binaries). Fails on any memcheck error or
# failing test. Not run by CI (it takes several minutes); run it before a release:
#
#   tests/valgrind.sh                  everything
#   tests/valgrind.sh unit fuzz e2e    only the parts named
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VALGRIND_BUILD_DIR:-build/valgrind}
parts=("$@")
((${#parts[@]} > 0)) || parts=(unit fuzz e2e)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVO_SANITIZE=OFF >/dev/null
cmake --build "$build"
build=$(cd "$build" && pwd)

# One log per process; the unprivileged runs of the end-to-end tests write here too.
logs=$(mktemp -d "${TMPDIR:-/tmp}/ravo-valgrind.XXXXXX")
chmod 1777 "$logs"
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect
  --log-file="$logs/%q{RAVO_VALGRIND_PART}.%p.log")

failed=0
run_part() {
  local part=$1
  shift
  echo "== $part"
  if ! RAVO_VALGRIND_PART=$part "$@"; then
    echo "$part: FAILED" >&2
    failed=1
  fi
}

for part in "${parts[@]}"; do
  case "$part" in
    unit)
      run_part unit "${memcheck[@]}" "$build/ravo_unit_tests" --gtest_brief=1
      ;;
    fuzz)
      for target in store_reader store_roundtrip parser command_file; do
        run_part "fuzz-$target" "${memcheck[@]}" "$build/fuzz/ravo_fuzz_$target" \
          "fuzz/corpus/$target"
      done
      ;;
    e2e)
      # The tests run the binary at its build path: put a wrapper there for the duration.
      mv "$build/ravo" "$build/ravo.real"
      trap 'mv "$build/ravo.real" "$build/ravo"' EXIT
      {
        echo '#!/bin/sh'
        printf 'RAVO_VALGRIND_PART=e2e exec'
        printf ' %q' "${memcheck[@]}" "$build/ravo.real"
        echo ' "$@"'
      } >"$build/ravo"
      chmod 755 "$build/ravo"
      # Runs whose point is timing (kills, overlapping runs, timeouts) or size (huge stores) are
      # left out: memcheck makes each run some twenty times slower.
      run_part e2e "$build/ravo_e2e_tests" --gtest_brief=1 \
        --gtest_filter='-FaultTest.KilledSaves*:FaultTest.OverlappingRuns*:*Huge*:*Deeply*:*Concurrent*:*Waits*:HarnessTest.*'
      mv "$build/ravo.real" "$build/ravo"
      trap - EXIT
      ;;
    *)
      echo "unknown part: $part (unit, fuzz, e2e)" >&2
      exit 2
      ;;
  esac
done

# Every process's summary: any error anywhere fails the run.
processes=$(find "$logs" -name '*.log' | wc -l)
errors=$(grep -l 'ERROR SUMMARY: [1-9]' "$logs"/*.log 2>/dev/null || true)
echo "== memcheck: $processes processes checked"
if [[ -n $errors ]]; then
  echo "memcheck errors in:" >&2
  for log in $errors; do
    echo "--- $log" >&2
    cat "$log" >&2
  done
  failed=1
fi
if ((failed == 0)); then
  rm -rf "$logs"
  echo "valgrind: clean"
else
  echo "valgrind: FAILED (logs in $logs)" >&2
fi
exit $failed
