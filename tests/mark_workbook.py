#!/usr/bin/env python3
"""Does to a workbook what a person does in a spreadsheet, with openpyxl,
which shares no code with codesheet: marks cells, sorts or deletes rows, adds
a sheet, a formula, a fill or a comment, and saves it. With "libreoffice"
the result is then opened and saved again by LibreOffice, headless, as its
users save it. With "libreoffice_marks" LibreOffice itself, headless and
driven through UNO, types the texts and numbers of "set" and saves.

Usage: mark_workbook.py WORKBOOK JSON, where JSON holds any of:
  "set": [[cell, value], ...]   value: text, number, true/false, or
                                {"date": "YYYY-MM-DD"} or {"formula": "=..."}
  "sort": true                  rows below the header by code, descending
  "delete_rows": [n, ...]       rows by number, from the bottom up
  "add_sheet": name             a sheet of notes
  "fill": cell                  a yellow fill
  "comment": cell               a comment
  "creator": text               the document's author
  "libreoffice": true
  "libreoffice_marks": true     "set" done by LibreOffice (texts and numbers)
"""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import PatternFill


def value_of(value):
    if isinstance(value, dict) and "date" in value:
        cell_value = datetime.datetime.strptime(value["date"], "%Y-%m-%d")
        return cell_value, "yyyy-mm-dd"
    if isinstance(value, dict) and "formula" in value:
        return value["formula"], None
    return value, None


def mark_in_libreoffice(path, cells):
    """Types each cell's value into the workbook in a LibreOffice of its own,
    started for this alone, and saves it as Excel 2007-365."""
    import uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        entry = PropertyValue()
        entry.Name, entry.Value = name, value
        return entry

    with tempfile.TemporaryDirectory() as work:
        pipe = f"codesheet_marks_{os.getpid()}"
        office = subprocess.Popen(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                                   "--invisible", "--norestore", "--nologo", f"--accept=pipe,name={pipe};urp;"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            context = None
            for _ in range(1200):
                try:
                    context = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                    break
                except Exception:
                    time.sleep(0.1)
            if context is None:
                raise SystemExit("LibreOffice did not answer")
            desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
            url = uno.systemPathToFileUrl(os.path.abspath(path))
            document = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
            sheet = document.Sheets.getByIndex(0)
            for reference, value in cells:
                cell = sheet.getCellRangeByName(reference)
                if isinstance(value, str):
                    cell.setString(value)
                else:
                    cell.setValue(value)
            document.storeToURL(url, (prop("FilterName", "Calc MS Excel 2007 XML"),))
            document.close(True)
            try:
                desktop.terminate()
            except Exception:
                pass  # the bridge goes as the office ends
        finally:
            try:
                office.wait(timeout=60)
            except subprocess.TimeoutExpired:
                office.kill()


def main():
    path, request = sys.argv[1], json.loads(sys.argv[2])
    if request.get("libreoffice_marks"):
        mark_in_libreoffice(path, request.get("set", []))
        return
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    if request.get("sort"):
        rows = [[cell.value for cell in row] for row in sheet.iter_rows(min_row=2)]
        formats = [[cell.number_format for cell in row] for row in sheet.iter_rows(min_row=2)]
        order = sorted(range(len(rows)), key=lambda i: str(rows[i][0]), reverse=True)
        for target, source in enumerate(order, start=2):
            for column, value in enumerate(rows[source], start=1):
                cell = sheet.cell(row=target, column=column)
                cell.value = value
                cell.number_format = formats[source][column - 1]
    for row in sorted(request.get("delete_rows", []), reverse=True):
        sheet.delete_rows(row)
    for reference, value in request.get("set", []):
        cell_value, number_format = value_of(value)
        sheet[reference] = cell_value
        if number_format:
            sheet[reference].number_format = number_format
    if "add_sheet" in request:
        book.create_sheet(request["add_sheet"])["A1"] = "notes"
    if "fill" in request:
        sheet[request["fill"]].fill = PatternFill("solid", fgColor="FFFF00")
    if "comment" in request:
        sheet[request["comment"]].comment = Comment("handed out", "someone")
    if "creator" in request:
        book.properties.creator = request["creator"]
    book.save(path)

    if request.get("libreoffice"):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "book.xlsx")
            shutil.copyfile(path, source)
            profile = os.path.join(work, "profile")
            subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                            "xlsx:Calc MS Excel 2007 XML", "--outdir", os.path.join(work, "out"), source],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            shutil.copyfile(os.path.join(work, "out", "book.xlsx"), path)


if __name__ == "__main__":
    main()
