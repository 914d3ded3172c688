#!/usr/bin/env python3
"""Reads a workbook with xlrd (formatting_info=True) and checks cell formats against a list.

usage: check_formats.py WORKBOOK EXPECTATIONS

EXPECTATIONS is a JSON list of {"sheet": n, "row": r, "col": c, "<attribute>": value, ...};
attributes are named as below (font.*, format, align.*, border.*, fill.*). Built-in number
formats have no FORMAT record, and xlrd names them its own way: check their "format.index". Every mismatch is
printed; the exit status is 1 if there was any.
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


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    with open(sys.argv[2], encoding="utf-8") as f:
        expectations = json.load(f)
    problems = []
    for e in expectations:
        where = "sheet %d cell (%d, %d)" % (e["sheet"], e["row"], e["col"])
        actual = describe(book, book.sheet_by_index(e["sheet"]), e["row"], e["col"])
        for key, value in e.items():
            if key in ("sheet", "row", "col"):
                continue
            if actual[key] != value:
                problems.append("%s: %s is %r, expected %r" % (where, key, actual[key], value))
    print("\n".join(problems) if problems else "%d cells as expected" % len(expectations))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
