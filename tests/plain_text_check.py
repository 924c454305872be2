#!/usr/bin/env python3
"""plain_text_check.py FILE [COLUMNS]: whether a Markdown file also reads
well as plain text, as the Windows zip ships README.md (README.txt, opened in
Notepad): no code fences, no tables, and no line wider than COLUMNS (78),
where a wide East Asian character takes two columns as it does on screen.
Prints each offending line and exits 1 when there is one."""

import sys
import unicodedata


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def problems(lines, columns):
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped.startswith(("```", "~~~")):
            yield number, "a code fence: indent the block by four spaces instead"
        # A table needs its delimiter row (| --- | --- |); a row of cells
        # alone is caught by its leading bar.
        elif stripped.startswith("|") or ("|" in stripped and "-" in stripped and set(stripped) <= set("|-: ")):
            yield number, "a table: write it as a list instead"
        elif width(line) > columns:
            yield number, f"{width(line)} columns, more than {columns}"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    path = sys.argv[1]
    columns = int(sys.argv[2]) if len(sys.argv) == 3 else 78
    with open(path, encoding="utf-8-sig") as file:
        found = list(problems(file.read().splitlines(), columns))
    for number, what in found:
        print(f"{path}:{number}: {what}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
