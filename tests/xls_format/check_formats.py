#!/usr/bin/env python3
"""Reads a workbook with xlrd (formatting_info=True) and checks cell formats against a list.

usage: check_formats.py WORKBOOK EXPECTATIONS [--rewritten] [--unchanged-from ORIGINAL]

EXPECTATIONS is a JSON list of {"sheet": n, "row": r, "col": c, "<attribute>": value, ...};
attributes are named as below (font.*, format, align.*, border.*, fill.*). Built-in number
formats have no FORMAT record, and xlrd names them its own way: check their "format.index".

--rewritten: WORKBOOK was re-saved by another program (LibreOffice), which renumbers and
  respells number formats, substitutes font names it lacks and turns fill patterns other than
  solid into solid mixed colours: those attributes are not compared.
--unchanged-from ORIGINAL: every cell of ORIGINAL (sheets matched by name) that is not in
  EXPECTATIONS and is still in WORKBOOK must have all the attributes it had there.

Every mismatch is printed; the exit status is 1 if there was any.
"""
import json
import sys

import xlrd


def describe(book, sheet, row, col):
    xf = book.xf_list[sheet.cell_xf_index(row, col)]
    font = book.font_list[xf.font_index]
    a, b, g = xf.alignment, xf.border, xf.background
    return {
        "font.name": font.name, "font.height": font.height, "font.weight": font.weight,
        "font.italic": int(font.italic), "font.underline": font.underline_type,
        "font.colour": font.colour_index, "font.escapement": font.escapement,
        "font.charset": font.character_set,
        "format": book.format_map[xf.format_key].format_str, "format.index": xf.format_key,
        "align.horizontal": a.hor_align, "align.vertical": a.vert_align,
        "align.wrap": a.text_wrapped, "align.rotation": a.rotation, "align.indent": a.indent_level,
        "border.left": b.left_line_style, "border.right": b.right_line_style,
        "border.top": b.top_line_style, "border.bottom": b.bottom_line_style,
        "border.left_colour": b.left_colour_index, "border.right_colour": b.right_colour_index,
        "border.top_colour": b.top_colour_index, "border.bottom_colour": b.bottom_colour_index,
        "fill.pattern": g.fill_pattern, "fill.foreground": g.pattern_colour_index,
        "fill.background": g.background_colour_index,
    }


REWRITTEN_SKIPS = {"format", "format.index", "font.name", "font.charset", "fill.background"}


def main():
    args = sys.argv[1:]
    rewritten = "--rewritten" in args
    if rewritten:
        args.remove("--rewritten")
    original = None
    if "--unchanged-from" in args:
        at = args.index("--unchanged-from")
        original = args[at + 1]
        del args[at:at + 2]
    book = xlrd.open_workbook(args[0], formatting_info=True)
    with open(args[1], encoding="utf-8") as f:
        expectations = json.load(f)
    problems = []
    for e in expectations:
        where = "sheet %d cell (%d, %d)" % (e["sheet"], e["row"], e["col"])
        actual = describe(book, book.sheet_by_index(e["sheet"]), e["row"], e["col"])
        for key, value in e.items():
            if key in ("sheet", "row", "col"):
                continue
            if rewritten and (key in REWRITTEN_SKIPS or
                              (key.startswith("fill.") and e.get("fill.pattern", 1) != 1)):
                continue
            if actual[key] != value:
                problems.append("%s: %s is %r, expected %r" % (where, key, actual[key], value))
    compared, dropped = 0, 0
    if original is not None:
        old = xlrd.open_workbook(original, formatting_info=True)
        changed = {(book.sheet_by_index(e["sheet"]).name, e["row"], e["col"])
                   for e in expectations}
        for old_sheet in old.sheets():
            new_sheet = book.sheet_by_name(old_sheet.name)
            for r in range(old_sheet.nrows):
                for c in range(old_sheet.ncols):
                    if old_sheet.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
                        continue
                    if (old_sheet.name, r, c) in changed:
                        continue
                    if (r >= new_sheet.nrows or c >= new_sheet.ncols or
                            new_sheet.cell_type(r, c) == xlrd.XL_CELL_EMPTY):
                        dropped += 1  # not kept by the workbook at all: not a format matter
                        continue
                    compared += 1
                    before = describe(old, old_sheet, r, c)
                    after = describe(book, new_sheet, r, c)
                    for key in before:
                        if before[key] != after[key]:
                            problems.append("%s cell (%d, %d): %s was %r, is %r" % (
                                old_sheet.name, r, c, key, before[key], after[key]))
    if problems:
        print("\n".join(problems))
    else:
        print("%d cells as expected, %d unchanged, %d not kept" % (
            len(expectations), compared, dropped))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
