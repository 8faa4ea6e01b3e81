#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest. Its output goes through a file, not CTest's pipe: a console host
# that Wine leaves behind would hold that pipe open, and CTest would wait for it long after the program ended.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1 </dev/null
status=$?
cat "$output"
exit "$status"
