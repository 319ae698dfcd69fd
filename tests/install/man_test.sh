#!/bin/sh
# Each manual page renders with man -l, without a warning from the
# formatter, and carries the sections a reader looks for.
#   man_test.sh PAGE...
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man not found (Debian: man-db)"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for page in "$@"; do
  name=$(basename "$page" .1)
  out=$(MANWIDTH=80 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man --warnings=w -l "$page" 2>"$errors") \
    || { cat "$errors"; fail "$name: man -l failed"; }
  err=$(cat "$errors")
  [ -z "$err" ] || fail "$name: the formatter warns: $err"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' 'SEE ALSO'; do
    printf '%s\n' "$out" | grep -qx "$section" || fail "$name: no $section section"
  done
  printf '%s\n' "$out" | grep -q "^ *$name - " || fail "$name: no name line"
done
echo "rendered: $*"
