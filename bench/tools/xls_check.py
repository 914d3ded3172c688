#!/usr/bin/env python3
"""Checks that every program of the xls benchmark did the same work and got the same values.

usage: xls_check.py expect CSV...             the checksum a reader must print for a workbook
                                              holding these CSV files' fields as texts
       xls_check.py same REF OUT...           each OUT file holds the checksum line REF holds
                                              (counts exact, the sum of numbers to 1e-12 of it)
       xls_check.py export REF FORM FILE...   CSV exported from the workbook REF (read with xlrd)
                                              holds its values, every sheet in order; FORM is
                                              "ff" (one FILE, sheets split at form feeds) or
                                              "files" (one FILE per sheet)
       xls_check.py readback BOOK... -- CSV...  the workbooks' sheets, in order, hold the CSV
                                              files' fields (a number where the field reads as
                                              that number, a text otherwise)

The checksum line: "cells N numbers N sum S texts N chars N utf8 N", the cells holding a value,
how many are numbers and their sum, how many are texts and their length in code points and in
UTF-8 bytes. CSV is compared after parsing: numbers as numbers (peers format them differently),
to 1e-14 of the value (fifteen significant digits); empty fields and rows at the ends are
ignored.
Prints one line saying what agreed, or exits with status 1 saying what did not.
"""
import csv
import math
import sys

FIELDS = ("cells", "numbers", "sum", "texts", "chars", "utf8")


def fail(message):
    sys.exit("MISMATCH: " + message)


def parse_checksum(path):
    words = open(path, encoding="utf-8").read().split()
    if len(words) != 2 * len(FIELDS) or tuple(words[0::2]) != FIELDS:
        fail(f"{path}: no checksum line: {' '.join(words)[:200]!r}")
    return {k: (float(v) if k == "sum" else int(float(v))) for k, v in zip(words[0::2], words[1::2])}


def expect(paths):
    texts = chars = utf8 = 0
    for path in paths:
        with open(path, newline="", encoding="utf-8") as f:
            for row in csv.reader(f):
                for field in row:
                    if field:
                        texts += 1
                        chars += len(field)
                        utf8 += len(field.encode("utf-8"))
    print(f"cells {texts} numbers 0 sum 0 texts {texts} chars {chars} utf8 {utf8}")


def same(ref, outs):
    want = parse_checksum(ref)
    for out in outs:
        got = parse_checksum(out)
        for k in FIELDS:
            if k == "sum":
                ok = math.isclose(got[k], want[k], rel_tol=1e-12, abs_tol=1e-9)
            else:
                ok = got[k] == want[k]
            if not ok:
                fail(f"{out}: {k} {got[k]!r}, expected {want[k]!r} (as {ref})")
    print(f"same checksum: {' '.join(f'{k} {want[k]:.17g}' if k == 'sum' else f'{k} {want[k]}' for k in FIELDS)}")


def xlrd_sheets(book_path):
    import xlrd
    book = xlrd.open_workbook(book_path)
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            row = []
            for c, t in zip(sheet.row_values(r), sheet.row_types(r)):
                row.append(c if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_TEXT) else
                           "" if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) else
                           fail(f"{book_path}: cell type {t} the benchmark does not make"))
            rows.append(row)
        yield sheet.name, rows


def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def read_csv_rows(text):
    return list(csv.reader(text.splitlines(keepends=True)))


def export(ref, form, files):
    if form == "ff":
        if len(files) != 1:
            fail("form ff takes one file")
        text = open(files[0], encoding="utf-8", newline="").read()
        # A form feed ends a sheet: on a line of its own, or at the start of the next line.
        pieces = text.split("\f")
        if pieces and not pieces[-1].strip():
            pieces.pop()
        sheets = [read_csv_rows(p.lstrip("\r\n") if i else p) for i, p in enumerate(pieces)]
    elif form == "files":
        sheets = [read_csv_rows(open(f, encoding="utf-8", newline="").read()) for f in files]
    else:
        fail(f"unknown form {form!r}")
    want = list(xlrd_sheets(ref))
    if len(sheets) != len(want):
        fail(f"{len(sheets)} sheets exported, the workbook has {len(want)}")
    cells = numbers = 0
    worst = 0.0
    for (name, rows), got in zip(want, sheets):
        rows, got = trimmed(rows), trimmed(got)
        # The first cell that differs says more than a count of rows or fields.
        for r, (a, b) in enumerate(zip(rows, got + [[]] * (len(rows) - len(got)))):
            for c, (x, y) in enumerate(zip(a, b + [""] * (len(a) - len(b)))):
                if isinstance(x, float):
                    try:
                        v = float(y)
                    except ValueError:
                        fail(f"sheet {name} R{r + 1}C{c + 1}: {y!r} is no number, expected {x!r}")
                    # Fifteen significant digits at least, as the numbers need.
                    error = abs(v - x) / abs(x) if x else abs(v)
                    if error > 1e-14:
                        fail(f"sheet {name} R{r + 1}C{c + 1}: {y!r}, expected {x!r}")
                    worst = max(worst, error)
                    numbers += 1
                elif x != y:
                    fail(f"sheet {name} R{r + 1}C{c + 1}: {y[:80]!r}, expected {x[:80]!r}")
                cells += x != ""
            if len(a) != len(b):
                fail(f"sheet {name} row {r + 1}: {len(b)} fields, {len(a)} in the workbook")
        if len(rows) != len(got):
            fail(f"sheet {name}: {len(got)} rows exported, {len(rows)} in the workbook")
    print(f"same values: {len(want)} sheets, {cells} cells ({numbers} numbers, largest relative "
          f"difference {worst:.1e})")


def readback(args):
    if "--" not in args:
        fail("readback BOOK... -- CSV...")
    split = args.index("--")
    books, csvs = args[:split], args[split + 1:]
    sheets = [s for b in books for s in xlrd_sheets(b)]
    if len(sheets) != len(csvs):
        fail(f"{len(sheets)} sheets in {' '.join(books)}, {len(csvs)} CSV files")
    cells = 0
    for (name, rows), path in zip(sheets, csvs):
        with open(path, newline="", encoding="utf-8") as f:
            want = trimmed(csv.reader(f))
        rows = trimmed(rows)
        if len(rows) != len(want):
            fail(f"sheet {name}: {len(rows)} rows, {len(want)} in {path}")
        for r, (a, b) in enumerate(zip(rows, want)):
            if len(a) != len(b):
                fail(f"sheet {name} row {r + 1}: {len(a)} cells, {len(b)} fields in {path}")
            for c, (x, y) in enumerate(zip(a, b)):
                if isinstance(x, float):
                    try:
                        ok = float(y) == x
                    except ValueError:
                        ok = False
                else:
                    ok = x == y
                if not ok:
                    fail(f"sheet {name} R{r + 1}C{c + 1}: {x!r:.80}, expected {y[:80]!r} ({path})")
                cells += y != ""
    print(f"same values: {len(sheets)} sheets, {cells} cells")


def main():
    a = sys.argv[1:]
    if len(a) >= 2 and a[0] == "expect":
        expect(a[1:])
    elif len(a) >= 3 and a[0] == "same":
        same(a[1], a[2:])
    elif len(a) >= 4 and a[0] == "export":
        export(a[1], a[2], a[3:])
    elif len(a) >= 4 and a[0] == "readback":
        readback(a[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    try:
        main()
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        fail(str(e))
