#!/usr/bin/env bash
# Runs the peer checks that a Windows suite recorded under Wine (see peer.h).
# The file holds pairs of lines: "# test: what" and the command.
set -u
file=$1
[ -f "$file" ] || { echo "no peer checks recorded"; exit 0; }
failed=0 count=0 what=""
while IFS= read -r line; do
  case "$line" in
    "# "*) what=${line#\# }; continue ;;
  esac
  count=$((count + 1))
  if ! out=$(/bin/sh -c "$line" 2>&1); then
    failed=$((failed + 1))
    printf 'FAILED: %s\n  command: %s\n%s\n' "$what" "$line" "$out" | head -40
  fi
done <"$file"
echo "$count peer check(s), $failed failed"
[ $failed -eq 0 ]
