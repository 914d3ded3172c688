#!/bin/sh
# The names of an archive as each peer reads them, against the expected ones (UTF-8, one a line,
# in the archive's order). ENCODING is the code page of names without flag bit 11 (CP1252, ...),
# empty when every non-ASCII name carries the flag.
#   check_names.sh ARCHIVE EXPECTED ENCODING WORK_DIR
set -eu
archive=$1 expected=$2 encoding=$3 work=$4
export LC_ALL=C.UTF-8
fail() { echo "$1: names differ" >&2; exit 1; }

/usr/bin/python3 - "$archive" "$expected" "$encoding" <<'PY' || fail "python zipfile"
import sys, zipfile
path, expected, encoding = sys.argv[1], sys.argv[2], sys.argv[3] or None
want = open(expected, encoding="utf-8").read().splitlines()
with zipfile.ZipFile(path, metadata_encoding=encoding) as z:
    got = [i.filename for i in z.infolist()]
if got != want:
    sys.exit(f"python zipfile: {got} != {want}")
PY

if [ -n "$encoding" ]; then
  bsdtar -tf "$archive" --options "hdrcharset=$encoding" | cmp -s - "$expected" || fail bsdtar
  # p7zip lists a name without flag bit 11 as its stored bytes, whatever -mcp says.
  7z l -slt -ba "$archive" </dev/null | sed -n 's/^Path = //p' | iconv -f "$encoding" -t UTF-8 |
    cmp -s - "$expected" || fail 7z
else
  bsdtar -tf "$archive" | cmp -s - "$expected" || fail bsdtar
  7z l -slt -ba "$archive" </dev/null | sed -n 's/^Path = //p' | cmp -s - "$expected" || fail 7z
fi

# unzip judges by extracting: the files it makes must bear the expected names. It names them
# with the stored bytes of a name without flag bit 11 (Debian's unzip has no -O to convert).
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && unzip -qq "$archive") || fail "unzip (extracting)"
(cd "$work" && find . -type f | sed 's|^\./||' |
  if [ -n "$encoding" ]; then iconv -f "$encoding" -t UTF-8; else cat; fi | sort) >"$work.found"
sort "$expected" | cmp -s - "$work.found" || fail "unzip (extracted names)"
echo ok
