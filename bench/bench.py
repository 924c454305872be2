#!/usr/bin/env python3
"""Times codesheet against dd and the tools a user would pick instead.

Every workload is generated here, every program runs in the same round,
interleaved, and the table shows medians and ratios within one run, so the
numbers compare programs, not machines."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HEADER = "认证码,是否已使用"
WARNING = "警告: 第%d行数据长度不一样， 内容=[%s]， 文件=%s\n"
# The workbook's workload: codesheet with its workbook, and that workbook
# alone through libxlsxwriter in plain C (bench/xlsx_floor.c).
WORKBOOK = "codesheet, workbook"
XLSX_FLOOR = "floor (xlsx)"

# The conversion as one awk program: trim, refuse a sheet, warn on lengths,
# quote the CSV way.
AWK_PROGRAM = r'''
BEGIN { printf "\357\273\277%s\r\n", header > out }
{
    line = $0
    sub(/^[ \t\r\v\f]+/, "", line)
    sub(/[ \t\r\v\f]+$/, "", line)
    if (NR == 1 && index(line, header) == 1) { print "already converted"; exit }
    if (line == "") next
    if (ref == 0) ref = length(line)
    else if (length(line) != ref) printf warning, NR - 1, line, FILENAME
    if (line ~ /[,"\r]/) { gsub(/"/, "\"\"", line); printf "\"%s\",\r\n", line > out }
    else printf "%s,\r\n", line > out
}
'''

# The same with Python's csv module, which decodes by byte-order mark.
PYTHON_PROGRAM = r'''
import csv, sys
src, dst, header, warning = sys.argv[1:5]
with open(src, 'rb') as f:
    start = f.read(3)
encoding = 'utf-16' if start[:2] in (b'\xff\xfe', b'\xfe\xff') else 'utf-8-sig'
out = sys.stdout
with open(src, encoding=encoding, newline='\n', errors='replace') as f, \
     open(dst, 'w', encoding='utf-8-sig', newline='') as g:
    writer = csv.writer(g, lineterminator='\r\n')
    writer.writerow(header.split(','))
    ref = 0
    for number, raw in enumerate(f):
        code = raw.strip()
        if not code:
            continue
        if ref == 0:
            ref = len(code)
        elif len(code) != ref:
            out.write(warning % (number, code, src))
        writer.writerow([code, ''])
'''


def generate(path, count, kind, seed):
    rnd = random.Random(seed)
    alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"
    cjk = [chr(c) for c in range(0x4E00, 0x4E00 + 3000)]
    batch = 100_000
    encoding = {"utf16": "utf-16-le", "gbk": "gbk"}.get(kind, "utf-8")
    with open(path, "wb") as f:
        if kind == "cjk":
            f.write(b"\xef\xbb\xbf")
        if kind == "utf16":
            f.write(b"\xff\xfe")
        if kind == "titled":
            # An export whose first line names the column: every code then
            # differs in length from the "first code" and draws a warning.
            f.write(b"CODE\r\n")
        for done in range(0, count, batch):
            n = min(batch, count - done)
            if kind in ("cjk", "gbk", "nomark"):
                lines = ["".join(rnd.choices(cjk, k=8)) + "".join(rnd.choices(alphabet, k=8)) for _ in range(n)]
            elif kind == "warn":
                lines = ["".join(rnd.choices(alphabet, k=rnd.randint(8, 24))) for _ in range(n)]
            else:
                lines = ["".join(rnd.choices(alphabet, k=16)) for _ in range(n)]
            text = "".join(line + "\r\n" for line in lines)
            f.write(text.encode(encoding))


def gbk_locale(work, name="zh_CN.GBK"):
    """A locale of the benchmark's own (GBK, as Chinese systems have, or
    another named LANGUAGE.CHARMAP); None where localedef cannot make one."""
    path = os.path.join(work, "locales")
    if not os.path.isdir(os.path.join(path, name)):
        os.makedirs(path, exist_ok=True)
        language, charmap = name.split(".")
        subprocess.run(["localedef", "-c", "-i", language, "-f", charmap, os.path.join(path, name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if not os.path.isdir(os.path.join(path, name)):
        return None
    return dict(os.environ, LOCPATH=path, LC_ALL=name)


# Bytes that are no character against clean text of the same size, on each
# road: (road, locale, list head, clean bytes, bad bytes, encoding of the
# rest). Every line holds one, in the middle of a code, so that no line draws
# a length warning and both lists cost the same row work.
NOCHAR_ROADS = [
    ("UTF-8 with a mark, malformed sequences", "C.UTF-8", b"\xef\xbb\xbf", "中".encode(), b"\xe4\xb8\xff", "utf-8"),
    ("GBK locale, pairs GBK cannot map (81 21)", "zh_CN.GBK", b"", b"\xd6\xd0", b"\x81\x21", "ascii"),
    ("GB18030 locale, bytes FF", "zh_CN.GB18030", b"", b"\xd6\xd0", b"\xff\xff", "ascii"),
    ("windows-1252 locale, the bytes it leaves undefined", "en_US.CP1252", b"", b"\xe9\xe9", b"\x81\x8d", "ascii"),
    ("UTF-16LE, lone surrogates", "C.UTF-8", b"\xff\xfe", "中".encode("utf-16-le"), b"\x00\xd8", "utf-16-le"),
]


def generate_nochar(clean_path, bad_path, count, head, clean, bad, encoding, seed):
    rnd = random.Random(seed)
    alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"
    with open(clean_path, "wb") as f, open(bad_path, "wb") as g:
        f.write(head)
        g.write(head)
        for done in range(0, count, 100_000):
            codes = ["".join(rnd.choices(alphabet, k=12)) for _ in range(min(100_000, count - done))]
            f.write(b"".join(c[:6].encode(encoding) + clean + (c[6:] + "\r\n").encode(encoding) for c in codes))
            g.write(b"".join(c[:6].encode(encoding) + bad + (c[6:] + "\r\n").encode(encoding) for c in codes))


def measure_nochar(args, work, scale):
    """Each road's list of bytes that are no character and its clean list of
    the same size, converted in the same rounds; goal: at most 3 times."""
    rows = []
    count = 1_000_000 // scale
    for road, locale, head, clean, bad, encoding in NOCHAR_ROADS:
        env = gbk_locale(work, locale) if locale != "C.UTF-8" else dict(os.environ, LC_ALL=locale)
        if env is None:
            print(f"\n{road}: skipped, localedef cannot make {locale}")
            continue
        clean_path, bad_path = os.path.join(work, "clean.txt"), os.path.join(work, "bad.txt")
        generate_nochar(clean_path, bad_path, count, head, clean, bad, encoding, seed=len(road))
        rows.append(compare_pair(args, work, road, clean_path, bad_path, env, [args.tool]))
    # Random bytes dropped by mistake are refused by their share of control
    # characters, before a line is read: no row of their own.
    env = gbk_locale(work)
    if env is not None:
        clean_path, bad_path = os.path.join(work, "clean.txt"), os.path.join(work, "bad.txt")
        if args.wine:
            # Windows in code page 936: the ANSI code page read by Windows'
            # own conversion, under Wine.
            generate_nochar(clean_path, bad_path, count, b"", b"\xd6\xd0", b"\x81\x21", "ascii", seed=3)
            wine_env = dict(env, LANG="zh_CN.GBK", WINEDEBUG="-all")
            rows.append(compare_pair(args, work, "Windows under Wine, code page 936, pairs 81 21", clean_path, bad_path,
                                     wine_env, ["wine", args.wine]))
    print("\nbytes that are no character against clean text of the same size, median seconds; goal: at most 3 times")
    print("| road | MB | clean | no character | ratio |")
    print("|---|---|---|---|---|")
    for road, size_mb, clean_s, bad_s in rows:
        print(f"| {road} | {size_mb:.0f} | {clean_s:.2f} | {bad_s:.2f} | {bad_s / clean_s:.2f} |")


def compare_pair(args, work, road, clean_path, bad_path, env, command):
    """Times the clean and the bad list in the same rounds; both sheets must
    be written."""
    env = dict(env, CODESHEET_XLSX="0")
    times = {"clean": [], "bad": []}
    for _ in range(args.rounds):
        for label, path in (("clean", clean_path), ("bad", bad_path)):
            seconds, _, _, status = measure(command + [path], work, os.path.join(work, "stdout.txt"), env)
            sheet = os.path.join(work, "KX_" + os.path.basename(path))
            if status != 0 or not os.path.exists(sheet):
                raise SystemExit(f"codesheet failed on {road} ({label}): exit status {status}")
            os.remove(sheet)
            times[label].append(seconds)
    return road, os.path.getsize(clean_path) / 1e6, statistics.median(times["clean"]), statistics.median(times["bad"])


# Single long lines on the decoded roads: (title, locale, bytes).
def long_lines(size):
    return [
        ("GBK line of Chinese", "zh_CN.GBK", b"\xd6\xd0" * (size // 2) + b"\n"),
        ("GBK line of Chinese, a bad byte at its end", "zh_CN.GBK", b"\xd6\xd0" * (size // 2 - 1) + b"A\x81\n"),
        ("GBK line of pairs GBK cannot map", "zh_CN.GBK", b"A\x81\x21B" * (size // 4) + b"\n"),
        ("GBK line of ASCII after one Chinese character", "zh_CN.GBK", b"\xd6\xd0" + b"A" * (size - 2) + b"\n"),
        # A quarter of its characters lone surrogates, the most a list may
        # hold of characters that are none.
        ("UTF-16LE line, a lone surrogate in four", "C.UTF-8",
         b"\xff\xfe" + (b"\x00\xd8" + b"A\x00" * 3) * (size // 8) + b"\n\x00"),
        ("UTF-8 line with a mark, a malformed byte at its end", "C.UTF-8",
         b"\xef\xbb\xbf" + "中".encode() * (size // 3) + b"\xff\n"),
    ]


def measure_long_lines(args, work, scale):
    """Peak memory of one long line against 12 MiB plus 2.5 times its bytes."""
    size = (16 << 20) // scale
    print(f"\nlong lines of {size / 2**20:.0f} MiB, peak resident MiB of {args.rounds} runs; "
          "goal: at most 12 MiB plus 2.5 times the line's bytes")
    print("| line | peak MiB | limit MiB | peak / limit | seconds |")
    print("|---|---|---|---|---|")
    for title, locale, data in long_lines(size):
        env = gbk_locale(work, locale) if locale != "C.UTF-8" else dict(os.environ, LC_ALL=locale)
        if env is None:
            continue
        path = os.path.join(work, "long.txt")
        with open(path, "wb") as f:
            f.write(data)
        peaks, times = [], []
        for _ in range(args.rounds):
            seconds, _, peak, status = measure([args.tool, path], work, os.path.join(work, "stdout.txt"),
                                               dict(env, CODESHEET_XLSX="0"))
            if status != 0:
                raise SystemExit(f"codesheet failed on {title}: exit status {status}")
            peaks.append(peak / 1024)
            times.append(seconds)
        limit = 12 + 2.5 * len(data) / 2**20
        print(f"| {title} | {max(peaks):.1f} | {limit:.1f} | {max(peaks) / limit:.2f} | {statistics.median(times):.2f} |")
        os.remove(path)


def marked_workbook(path, codes, share):
    """A workbook of codes such as a spreadsheet leaves after marking: every
    code a shared string, each row in share marked 是 in column B, by Python's
    zipfile, which shares no code with codesheet."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    package = "http://schemas.openxmlformats.org/package/2006/relationships"
    strings = ["认证码", "是否已使用", "是"] + codes
    rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>']
    step = round(1 / share)
    for index in range(len(codes)):
        row = index + 2
        mark = f'<c r="B{row}" t="s"><v>2</v></c>' if index % step == 0 else ""
        rows.append(f'<row r="{row}"><c r="A{row}" t="s"><v>{index + 3}</v></c>{mark}</row>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        book.writestr("_rels/.rels", f'<Relationships xmlns="{package}">'
                      f'<Relationship Id="rId1" Type="{relations}/officeDocument" Target="xl/workbook.xml"/>'
                      f'<Relationship Id="rId2" Type="{package}/metadata/core-properties" Target="docProps/core.xml"/>'
                      '</Relationships>')
        book.writestr("docProps/core.xml", '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/'
                      '2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">'
                      '<dc:creator>codesheet</dc:creator></cp:coreProperties>')
        book.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{relations}"><sheets>'
                      '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        book.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{package}">'
                      f'<Relationship Id="rId1" Type="{relations}/worksheet" Target="worksheets/sheet1.xml"/>'
                      f'<Relationship Id="rId2" Type="{relations}/sharedStrings" Target="sharedStrings.xml"/>'
                      '</Relationships>')
        book.writestr("xl/sharedStrings.xml", f'<sst xmlns="{main}">'
                      + "".join(f"<si><t>{text}</t></si>" for text in strings) + "</sst>")
        book.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main}"><sheetData>' + "".join(rows)
                      + "</sheetData></worksheet>")


def measure_marks(args, work, scale):
    """Converting a list again over its old workbook with 10 % of the rows
    marked, against converting it with no workbook there."""
    count = 1_000_000 // scale
    name = "marks.txt"
    src = os.path.join(work, name)
    generate(src, count, "xlsx", seed=7)
    with open(src, encoding="ascii") as f:
        codes = [line.strip() for line in f if line.strip()]
    marked = os.path.join(work, "marked.xlsx")
    marked_workbook(marked, codes, 0.1)
    book = os.path.join(work, "KXW_" + name + ".xlsx")
    env = dict(os.environ, CODESHEET_XLSX="1")
    times = {"no old workbook": [], "over a marked one": []}
    peaks = {k: 0 for k in times}
    for _ in range(args.rounds):
        for label in times:
            for path in (book, os.path.join(work, "KX_" + name)):
                if os.path.exists(path):
                    os.remove(path)
            if label == "over a marked one":
                shutil.copyfile(marked, book)
            seconds, _, peak, status = measure([args.tool, src], work, os.path.join(work, "stdout.txt"), env)
            with open(os.path.join(work, "stdout.txt"), "rb") as f:
                said = f.read()
            if status != 0 or "警告".encode() in said or not os.path.exists(book):
                raise SystemExit(f"codesheet failed on the marked workbook: exit status {status}, {said!r}")
            times[label].append(seconds)
            peaks[label] = max(peaks[label], peak / 1024)
    plain, over = statistics.median(times["no old workbook"]), statistics.median(times["over a marked one"])
    print(f"\n{count:,} codes converted again over a workbook with 10 % of its rows marked, median of {args.rounds}; "
          "goal: at most 1.6 times the time without one, 16 MiB plus the marked rows")
    print("| old workbook | seconds | ratio | peak MiB |")
    print("|---|---|---|---|")
    print(f"| none | {plain:.2f} | 1.00 | {peaks['no old workbook']:.1f} |")
    print(f"| 10 % marked | {over:.2f} | {over / plain:.2f} | {peaks['over a marked one']:.1f} |")
    for path in (src, marked, book, os.path.join(work, "KX_" + name)):
        if os.path.exists(path):
            os.remove(path)


def workbook_parts(path):
    """A workbook's parts with their sizes and checksums, all but
    docProps/core.xml, which holds the time it was written."""
    with zipfile.ZipFile(path) as book:
        return [(part.filename, part.file_size, part.CRC) for part in book.infolist()
                if part.filename != "docProps/core.xml"]


def program_env(label, env):
    """The environment a program runs in: codesheet's says whether it writes
    the workbook, whatever the caller's environment asks."""
    if not label.startswith("codesheet"):
        return None
    return dict(env or os.environ, CODESHEET_XLSX="1" if label == WORKBOOK else "0")


def measure(argv, cwd, stdout_path, env=None):
    """Runs one program; returns its wall-clock seconds, CPU seconds (user and
    system) and peak resident KiB. GNU time reports the peak and the CPU: a
    child forked from Python would count Python's own memory from before its
    exec."""
    report = os.path.join(cwd, "time.txt")
    # Each program starts with no dirty pages of the one before it to write.
    os.sync()
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report] + argv, cwd=cwd, stdout=out,
                                stderr=subprocess.DEVNULL, env=env, check=False).returncode
        seconds = time.perf_counter() - start
    with open(report) as f:
        peak, user, system = f.read().split()[-3:]
    return seconds, float(user) + float(system), int(peak), status


def peers(tool, name, src, marked, floor):
    awk_args = ["-v", "out=" + "peer.csv", "-v", "header=" + HEADER, "-v", "warning=" + WARNING, AWK_PROGRAM, src]
    own = {"codesheet": ([tool, src], "KX_" + name)}
    if marked:
        # The same list behind a mark: no encoding to decide.
        own["codesheet, marked copy"] = ([tool, marked], "KX_" + os.path.basename(marked))
    if floor:
        # The same contract in plain C, for ASCII lists: codesheet's floor.
        own["floor (C)"] = ([floor, src], "KX_" + name)
    return {
        **own,
        "dd bs=1M": (["dd", "if=" + src, "of=peer.csv", "bs=1M", "status=none"], None),
        "dd bs=1M fdatasync": (["dd", "if=" + src, "of=peer.csv", "bs=1M", "conv=fdatasync", "status=none"], None),
        "mawk": (["mawk"] + awk_args, "peer.csv"),
        "gawk": (["gawk"] + awk_args, "peer.csv"),
        "python csv": ([sys.executable, "-c", PYTHON_PROGRAM, src, "peer.csv", HEADER, WARNING], "peer.csv"),
        "miller": (["mlr", "--inidx", "--ifs", "\t", "--ocsv", "--headerless-csv-output", "--ors", "crlf",
                    "put", '$1 = strip($1); $2 = ""', "then", "filter", '$1 != ""', src], None),
    }


def workbook_programs(tool, name, src, xlsx_floor):
    """The workbook's three ways: codesheet's sheet alone, the sheet and the
    workbook, and the workbook's floor."""
    programs = {"codesheet": ([tool, src], "KX_" + name), WORKBOOK: ([tool, src], "KX_" + name)}
    if xlsx_floor:
        programs[XLSX_FLOOR] = ([xlsx_floor, src, "floor.xlsx"], "floor.xlsx")
    return programs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--tiny", action="store_true", help="a few thousand codes, to check that it works")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--big", action="store_true", help="also the 3.2 GB list of 190 million codes")
    parser.add_argument("--only", default=None, help="comma-separated workload names, such as ascii,titled")
    parser.add_argument("--dir", default=None, help="where workloads are written (default: a temporary directory)")
    parser.add_argument("--floor", default=None, help="the floor program built from bench/floor.c")
    parser.add_argument("--xlsx-floor", default=None, help="the workbook's floor built from bench/xlsx_floor.c")
    parser.add_argument("--floor-only", action="store_true",
                        help="only codesheet and its floors: a shorter run, less exposed to a noisy machine")
    parser.add_argument("--wine", default=None,
                        help="codesheet.exe: also the bytes that are no character under Wine in code page 936")
    parser.add_argument("--busy", action="store_true",
                        help="measure each workload twice: quiet, and with a busy loop on another core")
    args = parser.parse_args()

    scale = 1000 if args.tiny else 1
    workloads = [
        ("ascii.txt", 10_000_000 // scale, "ascii", "ASCII codes of 16 characters, CR LF"),
        ("cjk.txt", 1_000_000 // scale, "cjk", "CJK codes, UTF-8 with BOM"),
        ("utf16.txt", 1_000_000 // scale, "utf16", "codes in UTF-16LE"),
        ("warn.txt", 1_000_000 // scale, "warn", "codes of differing lengths (a warning each)"),
        ("titled.txt", 1_000_000 // scale, "titled", "codes after a one-word title line (a warning each)"),
        # Without a mark under a Chinese locale: GBK stays GBK, and UTF-8 is
        # recognised by reading the list ahead once.
        ("gbk.txt", 7_000_000 // scale, "gbk", "CJK codes in GBK, no mark, GBK locale"),
        ("nomark.txt", 6_000_000 // scale, "nomark", "CJK codes in UTF-8 without a mark, GBK locale"),
        # Past one worksheet's 1,048,576 rows, so that a second one is begun.
        ("xlsx.txt", 2_000_000 // scale, "xlsx", "ASCII codes of 16 characters, CR LF, with the workbook"),
    ]
    if args.big:
        workloads.append(("big.txt", 190_000_000, "ascii", "ASCII codes, the 3.2 GB list"))
    wanted = set(args.only.split(",")) if args.only else None
    if wanted:
        workloads = [w for w in workloads if w[2] in wanted or w[0].split(".")[0] in wanted]

    # Per workload and condition, codesheet against its floors, for the
    # summaries at the end.
    floor_rows = []
    workbook_rows = []
    work = args.dir or tempfile.mkdtemp(prefix="codesheet-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        for name, count, kind, title in workloads:
            src = os.path.join(work, name)
            generate(src, count, kind, seed=len(name))
            size_mb = os.path.getsize(src) / 1e6
            env = None
            marked = None
            if kind in ("gbk", "nomark"):
                env = gbk_locale(work)
                if env is None:
                    print(f"\n{title}: skipped, localedef cannot make a GBK locale")
                    os.remove(src)
                    continue
            if kind == "nomark":
                marked = os.path.join(work, "marked-" + name)
                with open(marked, "wb") as f, open(src, "rb") as g:
                    f.write(b"\xef\xbb\xbf")
                    shutil.copyfileobj(g, f, 1 << 20)
            floor = args.floor if kind in ("ascii", "titled", "warn") else None
            if kind == "xlsx":
                # The sheet's peers are measured on the ASCII list already.
                tools = workbook_programs(args.tool, name, src, args.xlsx_floor)
            else:
                tools = {k: v for k, v in peers(args.tool, name, src, marked, floor).items() if shutil.which(v[0][0])}
            if args.floor_only:
                tools = {k: v for k, v in tools.items() if k.startswith("codesheet") or k.startswith("floor")}
            for busy in ([False, True] if args.busy else [False]):
                load = subprocess.Popen(["sh", "-c", "exec yes > /dev/null"]) if busy else None
                try:
                    medians = measure_workload(args, work, name, count, title, size_mb, tools, env,
                                               " with the other core busy" if busy else "")
                    if medians is None:
                        return 1
                    if "floor (C)" in medians:
                        floor_rows.append((f"{count:,} {title}", size_mb, busy, medians))
                    if XLSX_FLOOR in medians:
                        workbook_rows.append((f"{count:,} {title}", size_mb, busy, medians))
                finally:
                    if load:
                        load.kill()
                        load.wait()
            os.remove(src)
            if marked:
                os.remove(marked)
            for leftover in ("KX_" + name, "KX_marked-" + name, "KXW_" + name + ".xlsx", "floor.xlsx", "peer.csv"):
                if os.path.exists(os.path.join(work, leftover)):
                    os.remove(os.path.join(work, leftover))
        # Bytes that are no character and long lines: codesheet alone.
        if not wanted or "nochar" in wanted:
            measure_nochar(args, work, scale)
        if not wanted or "longline" in wanted:
            measure_long_lines(args, work, scale)
        if not wanted or "marks" in wanted:
            measure_marks(args, work, scale)
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)
    print_floor_summary(floor_rows)
    print_workbook_summary(workbook_rows)
    return 0


def print_floor_summary(rows):
    """codesheet against its floor, quiet and with the other core busy, from
    the tables above."""
    if not rows:
        return
    print("\ncodesheet against its floor (C), median seconds")
    print("| workload | MB | condition | codesheet | floor (C) | codesheet / floor | CPU seconds | peak MiB |")
    print("|---|---|---|---|---|---|---|---|")
    for title, size_mb, busy, medians in rows:
        own, floor = medians["codesheet"], medians["floor (C)"]
        print(f"| {title} | {size_mb:.0f} | {'other core busy' if busy else 'quiet'} | {own[0]:.2f} | {floor[0]:.2f} | "
              f"{own[0] / floor[0]:.2f} | {own[1]:.2f} vs {floor[1]:.2f} | {own[2]:.1f} vs {floor[2]:.1f} |")


def print_workbook_summary(rows):
    """codesheet's workbook against its floor: the time of the sheet and the
    workbook over the floor's, and the memory above the floor's."""
    if not rows:
        return
    print("\ncodesheet's workbook against its floor (xlsx), median seconds; goal: at most 1.3 times the floor's "
          "time and 16 MiB above its peak")
    print("| workload | MB | condition | sheet alone | sheet and workbook | floor (xlsx) | workbook / floor "
          "| CPU seconds | peak MiB | MiB above the floor |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for title, size_mb, busy, medians in rows:
        sheet, own, floor = medians["codesheet"], medians[WORKBOOK], medians[XLSX_FLOOR]
        print(f"| {title} | {size_mb:.0f} | {'other core busy' if busy else 'quiet'} | {sheet[0]:.2f} | {own[0]:.2f} | "
              f"{floor[0]:.2f} | {own[0] / floor[0]:.2f} | {own[1]:.2f} vs {floor[1]:.2f} | "
              f"{own[2]:.1f} vs {floor[2]:.1f} | {own[2] - floor[2]:.1f} |")


def measure_workload(args, work, name, count, title, size_mb, tools, env, condition):
    """Times every program on one workload, interleaved, and prints the table.
    Returns each program's median seconds, median CPU seconds and peak MiB, or
    None when codesheet failed. On the workbook's workload the ratios are to
    codesheet with its workbook, and the floor's workbook is compared with
    codesheet's."""
    reference_label = WORKBOOK if WORKBOOK in tools else "codesheet"
    times = {k: [] for k in tools}
    cpus = {k: [] for k in tools}
    peaks = {k: 0 for k in tools}
    same = {}
    for _ in range(args.rounds):
        for label, (argv, output) in tools.items():
            seconds, cpu, peak, status = measure(argv, work, os.path.join(work, "stdout.txt"),
                                                 program_env(label, env))
            times[label].append(seconds)
            cpus[label].append(cpu)
            peaks[label] = max(peaks[label], peak)
            if label.startswith("codesheet"):
                sheet = os.path.join(work, output)
                book = os.path.join(work, "KXW_" + name + ".xlsx")
                if status != 0 or not os.path.exists(sheet) or (label == WORKBOOK and not os.path.exists(book)):
                    print(f"codesheet failed on {name}: exit status {status}", file=sys.stderr)
                    return None
                with open(sheet, "rb") as f:
                    if label == "codesheet":
                        reference = f.read()
                    else:
                        same[label] = f.read() == reference
                if label == WORKBOOK:
                    # Gone before the next round, as the floor's is: every
                    # round writes its workbook anew.
                    reference_book = workbook_parts(book)
                    os.remove(book)
            elif output and output.endswith(".xlsx"):
                try:
                    same[label] = status == 0 and workbook_parts(os.path.join(work, output)) == reference_book
                    os.remove(os.path.join(work, output))
                except (OSError, zipfile.BadZipFile):
                    same[label] = False
            elif output:
                with open(os.path.join(work, output), "rb") as f:
                    same[label] = f.read() == reference
    median = {k: statistics.median(v) for k, v in times.items()}
    print(f"\n{count:,} {title}: {size_mb:.1f} MB, median of {args.rounds}{condition}")
    print(f"| program | seconds | MB/s | {reference_label} / program | CPU seconds | peak MiB | same sheet |")
    print(f"|---|---|---|---|---|---|---|")
    for label in tools:
        ratio = median[reference_label] / median[label]
        identical = "yes" if label == "codesheet" else {True: "yes", False: "no"}.get(same.get(label), "n/a")
        print(f"| {label} | {median[label]:.2f} | {size_mb / median[label]:.0f} | {ratio:.2f} | "
              f"{statistics.median(cpus[label]):.2f} | {peaks[label] / 1024:.1f} | {identical} |")
    return {label: (median[label], statistics.median(cpus[label]), peaks[label] / 1024) for label in tools}


if __name__ == "__main__":
    sys.exit(main())
