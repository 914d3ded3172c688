#!/usr/bin/python3
"""Judges a compound file with olefile, strictly (any defect olefile calls incorrect fails).

usage: olefile_check.py FILE MANIFEST [--only]
       olefile_check.py --same ORIGINAL FILE
MANIFEST lines: STREAM-PATH <tab> FILE-WITH-EXPECTED-BYTES. The file's streams must be exactly
those listed, unless --only is given, which checks just the listed ones. With --same, FILE must
hold the same storages and streams, with the same bytes, as ORIGINAL (read leniently).
"""
import sys

import olefile


def same(original, path):
    before = olefile.OleFileIO(original)
    # The saved file may keep the original's own defects, but must add none.
    try:
        olefile.OleFileIO(original, raise_defects=olefile.DEFECT_INCORRECT)
        level = olefile.DEFECT_INCORRECT
    except OSError:
        level = olefile.DEFECT_FATAL
    after = olefile.OleFileIO(path, raise_defects=level)
    failures = []
    for kind, streams, storages in (("streams", True, False), ("storages", False, True)):
        a = {"/".join(p) for p in before.listdir(streams=streams, storages=storages)}
        b = {"/".join(p) for p in after.listdir(streams=streams, storages=storages)}
        if a != b:
            failures.append("%s differ: only before %s, only after %s" % (kind, sorted(a - b), sorted(b - a)))
    for p in before.listdir(streams=True, storages=False):
        if after.exists("/".join(p)) and before.openstream(p).read() != after.openstream(p).read():
            failures.append("stream %s changed" % "/".join(p))
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


def main():
    if sys.argv[1] == "--same":
        same(sys.argv[2], sys.argv[3])
    path, manifest = sys.argv[1], sys.argv[2]
    only = "--only" in sys.argv[3:]
    expected = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, bytes_file = line.split("\t")
                expected[name] = bytes_file
    # A foreign file (--only) is read leniently; our own files strictly.
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_FATAL if only else olefile.DEFECT_INCORRECT)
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
