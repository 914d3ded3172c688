#!/usr/bin/env python3
"""Checks the formatted report of `tessel demo` with xlrd: usage: check_demo.py WORKBOOK"""
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_name("Orders")
def xf(r, c): return b.xf_list[s.cell_xf_index(r, c)]
def font(r, c): return b.font_list[xf(r, c).font_index]
def fmt(r, c): return b.format_map[xf(r, c).format_key].format_str
assert s.merged_cells == [(0, 1, 0, 5)], s.merged_cells
assert s.cell_value(0, 0) == "Tessel order report"
assert font(0, 0).weight == 700 and font(0, 0).height == 320
assert xf(0, 0).alignment.hor_align == 2 and xf(0, 0).alignment.vert_align == 1
for c in range(5):
    h = xf(2, c)
    assert font(2, c).weight == 700 and font(2, c).colour_index == 9
    assert h.background.fill_pattern == 1 and h.background.pattern_colour_index == 18
    assert (h.border.left_line_style, h.border.bottom_line_style) == (1, 2)
for r in range(3, 7):
    assert fmt(r, 2) == "yyyy-mm-dd", fmt(r, 2)
    assert xf(r, 3).format_key == 8
    assert xf(r, 4).alignment.text_wrapped == 1
    assert xf(r, 0).border.top_line_style == 1
assert s.cell_value(7, 3) == 3589.9 and xf(7, 3).border.top_line_style == 6
assert s.colinfo_map[4].width == 30 * 256
