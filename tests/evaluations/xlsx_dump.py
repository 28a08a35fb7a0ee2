#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints what the spreadsheet tests check
as JSON: cells with their formats, widths and the page set-up of the first
worksheet."""
import datetime
import json
import sys

import openpyxl


def colour(fill):
    if fill is None or fill.fill_type is None:
        return None
    rgb = fill.fgColor.rgb
    return rgb if isinstance(rgb, str) else None


def cell_info(cell):
    value = cell.value
    if isinstance(value, (datetime.datetime, datetime.date)):
        value = value.strftime("%Y-%m-%d")
        kind = "date"
    elif isinstance(value, bool):
        kind = "bool"
    elif isinstance(value, (int, float)):
        kind = "number"
    elif value is None:
        kind = "blank"
    else:
        kind = "text"
    return {
        "value": value,
        "kind": kind,
        "format": cell.number_format,
        "halign": cell.alignment.horizontal,
        "valign": cell.alignment.vertical,
        "wrap": bool(cell.alignment.wrap_text),
        "size": cell.font.sz,
        "bold": bool(cell.font.b),
        "fill": colour(cell.fill),
        "bottom": cell.border.bottom.style if cell.border and cell.border.bottom else None,
    }


def main(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            info = cell_info(cell)
            if info["kind"] != "blank" or info["bottom"] or info["fill"]:
                cells[cell.coordinate] = info
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    # Rows with a height of their own (points); others take the program's default.
    heights = {str(k): v.height for k, v in ws.row_dimensions.items() if v.height}
    margins = ws.page_margins
    out = {
        "sheets": len(wb.worksheets),
        "title": ws.title,
        "max_row": ws.max_row,
        "cells": cells,
        "widths": widths,
        "heights": heights,
        "print_title_rows": ws.print_title_rows,
        "orientation": ws.page_setup.orientation,
        "paper": ws.page_setup.paperSize,
        "margins": {
            "left": margins.left, "right": margins.right, "top": margins.top,
            "bottom": margins.bottom, "header": margins.header,
        },
        "fit_to_page": bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
        # An absent attribute means its default of 1.
        "fit_width": 1 if ws.page_setup.fitToWidth is None else int(ws.page_setup.fitToWidth),
        "fit_height": 1 if ws.page_setup.fitToHeight is None else int(ws.page_setup.fitToHeight),
        "row_breaks": [b.id for b in ws.row_breaks.brk],
        "freeze": ws.freeze_panes,
        "autofilter": ws.auto_filter.ref,
        "header": {
            "left": ws.oddHeader.left.text, "center": ws.oddHeader.center.text,
            "right": ws.oddHeader.right.text,
        },
        "footer": {
            "left": ws.oddFooter.left.text, "center": ws.oddFooter.center.text,
            "right": ws.oddFooter.right.text,
        },
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
