"""Reads an export file back with real readers and prints its rows as JSON.

csv:  rows as lists of texts, parsed by the csv module.
xlsx: {"sheets": [...], "rows": [[[type, value] or null, ...], ...]} of the first sheet, read by openpyxl.
"""
import csv
import json
import re
import sys

# OOXML stores control characters in cell text as _xHHHH_ (and a literal "_x" as
# _x005F_x). Excel decodes these escapes; openpyxl leaves them as they are, so the
# reader decodes them the way Excel does.
_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def ooxml_unescape(text):
    return _ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def read_xlsx(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path)
    sheet = workbook[workbook.sheetnames[0]]
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for c in row:
            value = ooxml_unescape(c.value) if isinstance(c.value, str) else c.value
            cells.append(None if value is None else [c.data_type, value])
        rows.append(cells)
    return {"sheets": workbook.sheetnames, "rows": rows}


kind, path = sys.argv[1], sys.argv[2]
result = read_csv(path) if kind == "csv" else read_xlsx(path)
sys.stdout.write(json.dumps(result, ensure_ascii=True))
