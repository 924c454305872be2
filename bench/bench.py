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


def gbk_locale(work):
    """A GBK locale of the benchmark's own, as Chinese systems have; None
    where localedef cannot make one."""
    path = os.path.join(work, "locales")
    if not os.path.isdir(os.path.join(path, "zh_CN.GBK")):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["localedef", "-c", "-i", "zh_CN", "-f", "GBK", os.path.join(path, "zh_CN.GBK")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if not os.path.isdir(os.path.join(path, "zh_CN.GBK")):
        return None
    return dict(os.environ, LOCPATH=path, LC_ALL="zh_CN.GBK")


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
    if args.only:
        wanted = set(args.only.split(","))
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
