#!/usr/bin/env bash
# Static analysis of src/: clang-tidy with the checks in .clang-tidy, and cppcheck with the
# suppressions in tools/cppcheck-suppressions.txt. Fails on any finding of either.
#
# clang-tidy 14 (Debian's default) cannot parse libstdc++ 12's <expected>: it needs
# __cpp_concepts >= 202002L, which clang 14 does not claim, and conditionally trivial special
# members (P0848), which clang 14 lacks. clang-tidy 16 implements P0848 but still reports the old
# __cpp_concepts value, so the macro is redefined for it; -std=c++2b stands in for g++'s
# -std=c++23, and g++-only warning options in the compile commands are ignored.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LINT_BUILD_DIR:-build/lint}
jobs=${LINT_JOBS:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-16}

# The compile commands of a configure-only tree (nothing is compiled).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVO_BUILD_TESTS=OFF >/dev/null

status=0

echo "== clang-tidy ($("$tidy" --version | sed -n 's/.*version \([0-9.]*\).*/\1/p'), $jobs jobs)"
set +e
# Largest files first, so that no long file starts last while the other jobs sit idle.
find src -name '*.cpp' -printf '%s %p\n' | sort -rn | cut -d' ' -f2- |
  xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L \
  --extra-arg=-Wno-builtin-macro-redefined >"$build/clang-tidy.log" 2>&1
tidy_status=$?
set -e
# The counts of warnings in system headers that every file prints are noise.
grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' "$build/clang-tidy.log" || true
if ((tidy_status != 0)); then
  echo "clang-tidy: findings above" >&2
  status=1
fi

echo "== cppcheck ($(cppcheck --version))"
# C++20 is the newest standard cppcheck 2.10 knows; the code uses nothing newer in syntax.
cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --error-exitcode=1 \
  --quiet -I src src || status=1

if ((status == 0)); then
  echo "lint: clean"
fi
exit $status
