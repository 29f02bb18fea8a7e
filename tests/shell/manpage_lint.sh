#!/usr/bin/env bash
# The generated manual page, read by groff with every warning on: any warning is a defect of the
# generator. Also renders it through man(1) when that is installed.
#
# Usage: manpage_lint.sh MANPAGE
set -uo pipefail

page=$1
if ! command -v groff >/dev/null; then
  echo "groff is not installed: skipped"
  exit 125
fi
if ! warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || [[ -n $warnings ]]; then
  echo "groff -ww reports:"
  echo "$warnings"
  exit 1
fi
if command -v man >/dev/null; then
  if ! text=$(MANWIDTH=80 man -l "$page" 2>&1) || [[ $text != *"SYNOPSIS"* ]]; then
    echo "man -l cannot render the page:"
    echo "$text"
    exit 1
  fi
fi
echo "ok - $page reads without warnings"
