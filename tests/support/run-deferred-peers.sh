#!/usr/bin/env bash
# Runs the peer checks that a Windows suite recorded under Wine (see peer.h): one file per
# test case in the folder given, each holding pairs of lines: "# test: what" and the command.
set -u
folder=$1
shopt -s nullglob
files=("$folder"/*.txt)
[ ${#files[@]} -gt 0 ] || { echo "no peer checks recorded"; exit 0; }
failed=0 count=0 what=""
for file in "${files[@]}"; do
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
done
echo "$count peer check(s), $failed failed"
[ $failed -eq 0 ]
