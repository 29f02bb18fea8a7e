#!/usr/bin/env bash
# The shape of src/ that a maintainer relies on, checked: only src/main and src/report end the
# process; no two folders of src/ include each other (nor do more in a circle); only the trace
# function compares the debug level; file descriptors are closed in one place (util/fd); no file
# but the generated character table is over 500 lines; and the command names are declared once,
# in the command table. Prints each finding and fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
finding() {
  echo "check_structure: $*" >&2
  status=1
}
sources() { find src -name '*.cpp' -o -name '*.hpp'; }
# grep -rn output without the lines that are comments.
code_lines() { grep -vE '^[^:]+:[0-9]+:[[:space:]]*//'; }

# Calls that end the process, outside the run (src/main) and the fatal report (src/report).
if hits=$(grep -rnE '(\b|::)(exit|_exit|_Exit|quick_exit|exit_with|die|value_or_die)[[:space:]]*\(' \
  --include='*.cpp' --include='*.hpp' src --exclude-dir=main --exclude-dir=report | code_lines); then
  finding "the process is ended outside src/main and src/report:"$'\n'"$hits"
fi

# The include graph between the folders of src/: an edge "A B" for each folder A that includes a
# header of folder B, and any circle among them (two folders that include each other included).
edges=$(for file in $(sources); do
  from=${file#src/}
  from=${from%%/*}
  sed -n 's|^#include "\([a-z_]*\)/.*"$|\1|p' "$file" | sed "s|^|$from |"
done | awk '$1 != $2' | sort -u)
circles=$(awk '
  { edge[$1, $2] = 1; node[$1] = 1; node[$2] = 1 }
  END {
    for (k in node) for (i in node) for (j in node)
      if (edge[i, k] && edge[k, j]) edge[i, j] = 1
    for (i in node) if (edge[i, i]) print i
  }' <<<"$edges" | sort)
if [[ -n $circles ]]; then
  finding "folders of src/ that include each other, directly or in a circle:" $circles
fi

# The debug level is compared only where the trace decides what is printed.
if hits=$(grep -rn 'debug >=' src --include='*.cpp' --include='*.hpp' | code_lines |
  grep -v '^src/util/trace\.'); then
  finding "a debug level compared outside the trace function:"$'\n'"$hits"
fi

# Descriptors are closed by their owner, util/fd: one ::close for the checked close and at most
# one more.
closes=$(grep -rnE '(^|[^[:alnum:]_])::close\(' src --include='*.cpp' --include='*.hpp' |
  code_lines || true)
if (($(grep -oE '(^|[^[:alnum:]_])::close\(' <<<"$closes" | wc -l) > 2)); then
  finding "more than two ::close( in src/:"$'\n'"$closes"
fi

# One concept a file, read in one sitting.
while read -r lines file; do
  if [[ $file != total && $file != src/util/char_class_table.cpp ]] && ((lines > 500)); then
    finding "$file has $lines lines (500 at most)"
  fi
done < <(sources | xargs wc -l)

# The command names are those of the command table, and no other list names them: outside it,
# no name of a command stands as an element of a list or table ("go", or {"go").
table=src/commands/command_table.cpp
names=$(sed -n 's/^ *\.name = "\([a-z-]*\)",$/\1/p' "$table")
if [[ -z $names ]]; then
  finding "no command names found in $table"
fi
for name in $names; do
  if hits=$(grep -rnE "(\{\"$name\"|\"$name\",)" src --include='*.cpp' --include='*.hpp' |
    code_lines | grep -v "^$table:"); then
    finding "the command name '$name' is listed outside $table:"$'\n'"$hits"
  fi
done

if ((status == 0)); then
  echo "structure: clean"
fi
exit $status
