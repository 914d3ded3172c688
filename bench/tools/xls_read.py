#!/usr/bin/env python3
"""xlrd's side of the xls benchmark's load: opens FILE, reads every cell's value and prints the
checksum every reader prints (see xls_check.py).

usage: xls_read.py FILE
"""
import sys

import xlrd

if len(sys.argv) != 2:
    sys.exit(__doc__)
book = xlrd.open_workbook(sys.argv[1])
cells = numbers = texts = chars = utf8 = 0
total = 0.0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for v in sheet.row_values(r):
            if isinstance(v, float):
                cells += 1
                numbers += 1
                total += v
            elif isinstance(v, str):
                if v:
                    cells += 1
                    texts += 1
                    chars += len(v)
                    utf8 += len(v.encode("utf-8"))
print("cells %d numbers %d sum %.17g texts %d chars %d utf8 %d"
      % (cells, numbers, total, texts, chars, utf8))
