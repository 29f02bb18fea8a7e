#!/usr/bin/env bash
# The generated manual page, read by groff with every warning on: any warning is a defect of the
# generator. Also renders it through man(1) when that is installed.
#
# Usage: manpage_lint.sh MANPAGE
set -uo pipefail

page=$1
source "$(dirname "$0")/../tools.sh"
need_tools groff
if ! warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || [[ -n $warnings ]]; then
  echo "groff -ww reports:"
  echo "$warnings"
  exit 1
fi
# Sections that a reader looks for by name, and a claim about "@" that the program does not keep.
for section in '"EXIT STATUS"' NOTES AUTHORS COPYRIGHT; do
  if ! grep -qx "\.SH $section" "$page"; then
    echo "the page has no section $section"
    exit 1
  fi
done
if ! grep -q '^\.B MIT\|MIT licence' "$page"; then
  echo "the page does not name the licence"
  exit 1
fi
if grep -qi 'forces it to be interpreted' "$page"; then
  echo "the page says that a leading @ forces a location"
  exit 1
fi
if has_tool man; then
  if ! text=$(MANWIDTH=80 man -l "$page" 2>&1) || [[ $text != *"SYNOPSIS"* ]]; then
    echo "man -l cannot render the page:"
    echo "$text"
    exit 1
  fi
fi
echo "ok - $page reads without warnings"
