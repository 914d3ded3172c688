#!/usr/bin/env python3
"""The text-heavy workbook of the xls benchmark: 4 sheets of 50,000 rows x 5 columns, every
cell a different text of 20 to 200 characters; the last column is Cyrillic and Chinese, the
others are Latin letters. The same seed always gives the same texts.

usage: text_workload.py csv DIR          writes DIR/sheet1.csv ... DIR/sheet4.csv (UTF-8, no header)
       text_workload.py xls DIR OUT.xls  writes those CSV files' texts as a workbook with xlwt
       (sheets named sheet1 ... sheet4, every cell a text, nothing inferred)
"""
import csv
import os
import random
import sys

SHEETS, ROWS, COLUMNS = 4, 50_000, 5
LATIN = "abcdefghijklmnopqrstuvwxyz      ABCDEFGHIJKLMNOPQRSTUVWXYZ"
CYRILLIC = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЭЮЯ "
CHINESE = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 400)) + "，。 "


def texts():
    rng = random.Random(20261224)
    serial = 0
    for sheet in range(SHEETS):
        rows = []
        for _ in range(ROWS):
            row = []
            for column in range(COLUMNS):
                serial += 1
                # The serial number keeps every text unique.
                head = "%d " % serial
                length = rng.randint(20, 200) - len(head)
                if column == COLUMNS - 1:
                    alphabet = CYRILLIC if serial % 2 else CHINESE
                else:
                    alphabet = LATIN
                row.append(head + "".join(rng.choices(alphabet, k=length)))
            rows.append(row)
        yield sheet, rows


def write_csv(folder):
    os.makedirs(folder, exist_ok=True)
    for sheet, rows in texts():
        with open(os.path.join(folder, "sheet%d.csv" % (sheet + 1)), "w", newline="",
                  encoding="utf-8") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)


def write_xls(folder, out):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    for sheet in range(SHEETS):
        ws = book.add_sheet("sheet%d" % (sheet + 1))
        with open(os.path.join(folder, "sheet%d.csv" % (sheet + 1)), newline="",
                  encoding="utf-8") as f:
            for r, row in enumerate(csv.reader(f)):
                for c, text in enumerate(row):
                    ws.write(r, c, text)
    book.save(out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "csv":
        write_csv(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "xls":
        write_xls(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
