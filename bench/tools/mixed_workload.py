#!/usr/bin/env python3
"""The mixed workbooks of the xls benchmark, written with xlwt: SHEETS sheets (default 1) of
20,000 rows x 50 columns; in each row a fifth of the cells are texts ("text N", 5,000 distinct
ones), a fifth integers and the rest fractional numbers. Also xlwt's side of the save benchmark.

usage: mixed_workload.py OUT.xls [SHEETS]
"""
import sys

import xlwt

ROWS, COLUMNS = 20_000, 50


def write(out, sheets):
    book = xlwt.Workbook()
    for s in range(sheets):
        ws = book.add_sheet("bench" if sheets == 1 else "bench%d" % (s + 1))
        for r in range(ROWS):
            for c in range(COLUMNS):
                k = c % 5
                if k == 0:
                    ws.write(r, c, "text %d" % ((r * 50 + c) % 5000))
                elif k == 1:
                    ws.write(r, c, r * 50 + c)
                else:
                    ws.write(r, c, (r * 50 + c) / 7.0)
    book.save(out)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 1)
