#!/usr/bin/env python3
"""Reads a workbook back with readers that share no code with codesheet's
writer: openpyxl (the default) or LibreOffice (--libreoffice), which converts
it to a flat OpenDocument spreadsheet read here as XML.

Prints, for each worksheet in order, a line "#sheet NAME FROZEN WIDTH" (the
first unfrozen cell, and column A's width, "-" where a reader does not say),
then one line per row of column A: its type ("s" for text, "n" for a number,
"f" for a formula, "-" for an empty cell), its number format ("-" where the
reader does not say) and its text as a JSON string, separated by tabs.
Column B's header is checked here too, since it is not printed."""

import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# ECMA-376 writes characters XML cannot hold as _xHHHH_ in cell text;
# openpyxl leaves them as they are, as spreadsheets do not.
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def row_line(kind, number_format, value):
    return f"{kind}\t{number_format}\t{json.dumps(value, ensure_ascii=True)}"


def with_openpyxl(path, out):
    import openpyxl

    # Read-only mode streams the rows: a workbook may hold millions.
    book = openpyxl.load_workbook(path, read_only=True)
    # Freezing and widths are not read in read-only mode.
    full = None if os.path.getsize(path) > 4 << 20 else openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        frozen, width = "-", "-"
        if full is not None:
            whole = full[sheet.title]
            frozen = whole.freeze_panes or "-"
            width = str(whole.column_dimensions["A"].width)
        out.write(f"#sheet {sheet.title} {frozen} {width}\n")
        for index, row in enumerate(sheet.iter_rows(max_col=2)):
            cell = row[0]
            if index == 0 and (len(row) < 2 or row[1].value != "是否已使用"):
                raise SystemExit(f"{sheet.title}: column B's header is {row[1].value if len(row) > 1 else None!r}")
            if cell.value is None:
                out.write(row_line("-", cell.number_format, "") + "\n")
                continue
            kind = {"s": "s", "n": "n", "f": "f", "inlineStr": "s"}.get(cell.data_type, cell.data_type)
            value = unescape(cell.value) if isinstance(cell.value, str) else str(cell.value)
            out.write(row_line(kind, cell.number_format, value) + "\n")


OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"


def odf_text(paragraph):
    """A text:p's characters, its spaces, tabs and line breaks included."""
    parts = [paragraph.text or ""]
    for child in paragraph:
        tag = child.tag.split("}")[1]
        if tag == "s":
            parts.append(" " * int(child.get(TEXT + "c", "1")))
        elif tag == "tab":
            parts.append("\t")
        elif tag == "line-break":
            parts.append("\n")
        else:
            parts.append(odf_text(child))
        parts.append(child.tail or "")
    return "".join(parts)


def with_libreoffice(path, out):
    with tempfile.TemporaryDirectory() as work:
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(
            ["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "fods",
             "--outdir", work, path],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        converted = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".fods")
        tree = ET.parse(converted)
    for table in tree.iter(TABLE + "table"):
        out.write(f"#sheet {table.get(TABLE + 'name')} - -\n")
        for row in table.iter(TABLE + "table-row"):
            repeat = int(row.get(TABLE + "number-rows-repeated", "1"))
            cells = row.findall(TABLE + "table-cell")
            if not cells:
                continue
            cell = cells[0]
            kind = cell.get(OFFICE + "value-type")
            if kind is None:
                # Trailing empty rows that only carry a format.
                if repeat > 1 or not cell.findall(TEXT + "p"):
                    continue
            text = "\n".join(odf_text(p) for p in cell.findall(TEXT + "p"))
            line = row_line({"string": "s", "float": "n"}.get(kind, kind or "-"), "-", text)
            for _ in range(repeat):
                out.write(line + "\n")


def main():
    args = sys.argv[1:]
    reader = with_openpyxl
    if args and args[0] == "--libreoffice":
        reader = with_libreoffice
        args = args[1:]
    if len(args) != 1:
        raise SystemExit("usage: read_workbook.py [--libreoffice] BOOK.xlsx")
    out = open(sys.stdout.fileno(), "w", encoding="ascii", newline="\n", closefd=False)
    reader(args[0], out)
    out.flush()


if __name__ == "__main__":
    main()
