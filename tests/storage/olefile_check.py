#!/usr/bin/python3
"""Judges a compound file with olefile, strictly (any defect olefile calls incorrect fails).

usage: olefile_check.py FILE MANIFEST [--only]
MANIFEST lines: STREAM-PATH <tab> FILE-WITH-EXPECTED-BYTES. The file's streams must be exactly
those listed, unless --only is given, which checks just the listed ones.
"""
import sys

import olefile


def main():
    path, manifest = sys.argv[1], sys.argv[2]
    only = "--only" in sys.argv[3:]
    expected = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, bytes_file = line.split("\t")
                expected[name] = bytes_file
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    found = {"/".join(p) for p in ole.listdir(streams=True, storages=False)}
    failures = []
    if not only and found != set(expected):
        failures.append("streams differ: file has %s, expected %s" % (sorted(found), sorted(expected)))
    for name, bytes_file in sorted(expected.items()):
        if name not in found:
            failures.append("missing stream %s" % name)
            continue
        with open(bytes_file, "rb") as f:
            want = f.read()
        got = ole.openstream(name).read()
        if got != want:
            at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), None)
            failures.append("%s: %d bytes, expected %d, first difference at %s" % (name, len(got), len(want), at))
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


main()
