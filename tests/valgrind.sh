#!/usr/bin/env bash
# Memcheck over the unit tests, the fuzz-corpus replays and the end-to-end tests' ravo runs, in a
# build without sanitizers (valgrind cannot run ASan binaries). Fails on any memcheck error or
# failing test. Not run by CI: the end-to-end part alone ran for 48 minutes on two busy
# cores (unit tests and corpus replays about four more). Run it before a release:
#
#   tests/valgrind.sh                  everything
#   tests/valgrind.sh unit fuzz e2e    only the parts named
#
# VALGRIND_E2E_FILTER replaces the gtest filter of the end-to-end part.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VALGRIND_BUILD_DIR:-build/valgrind}
parts=("$@")
((${#parts[@]} > 0)) || parts=(unit fuzz e2e)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVO_SANITIZE=OFF -DRAVO_STATIC=OFF >/dev/null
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
      run_part unit "${memcheck[@]}" "$build/tests/ravo_unit_tests" --gtest_brief=1
      ;;
    fuzz)
      for target in store_reader store_roundtrip parser command_file; do
        run_part "fuzz-$target" "${memcheck[@]}" "$build/fuzz/ravo_fuzz_$target" \
          "fuzz/corpus/$target"
      done
      ;;
    e2e)
      # The tests run the binary at its build path: put a wrapper there for the duration. It is
      # a program, not a script, so that a shell cannot add words of its own to standard error
      # (as it does in a removed working directory).
      valgrind_binary=$(command -v valgrind)
      if [[ -x $valgrind_binary.bin ]]; then
        valgrind_binary+=.bin
      fi
      mv "$build/ravo" "$build/ravo.real"
      trap 'mv "$build/ravo.real" "$build/ravo"' EXIT
      {
        echo '#include <cstdlib>'
        echo '#include <unistd.h>'
        echo '#include <vector>'
        echo 'int main(int argc, char** argv) {'
        echo '  std::vector<const char*> args = {'
        for arg in "${memcheck[@]}" "$build/ravo.real"; do
          printf '      R"~(%s)~",\n' "$arg"
        done
        echo '  };'
        echo '  for (int i = 1; i < argc; ++i) { args.push_back(argv[i]); }'
        echo '  args.push_back(nullptr);'
        echo '  setenv("RAVO_VALGRIND_PART", "e2e", 1);'
        # Debian's valgrind is a shell script around valgrind.bin; this is what it sets.
        echo '  setenv("GLIBCXX_FORCE_NEW", "1", 1);'
        printf '  execv(R"~(%s)~", const_cast<char* const*>(args.data()));\n' "$valgrind_binary"
        echo '  return 127;'
        echo '}'
      } >"$build/valgrind_wrapper.cpp"
      g++ -std=c++17 -O1 "$build/valgrind_wrapper.cpp" -o "$build/ravo"
      # Runs whose point is timing (kills, overlapping runs, timeouts) or size (huge stores) are
      # left out, since memcheck makes each run some twenty times slower, and so is the run under
      # a 30-byte file-size limit, which valgrind's own log cannot live with.
      default_filter='-FaultTest.KilledSaves*:FaultTest.OverlappingRuns*:*Huge*:*Deeply*'
      default_filter+=':*Concurrent*:*Waits*:HarnessTest.*:*FailedWriteKeepsTheOldStore'
      run_part e2e "$build/tests/ravo_e2e_tests" --gtest_brief=1 \
        --gtest_filter="${VALGRIND_E2E_FILTER:-$default_filter}"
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
