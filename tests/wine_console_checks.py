#!/usr/bin/env python3
"""Checks of codesheet.exe on a Windows console, run under Wine.

Wine gives a program a console when it runs on a terminal, so each check
starts the program on a pseudo-terminal, as a user's console window would.
Started by itself there, the program is alone on its console, as when
Explorer starts it; started through cmd, it shares the console with cmd, as
when a user types its name in a console window.

- from cmd, with the ANSI code page 1252, the Chinese messages still show,
  because they go through the console's wide-character API, and the program
  ends by itself, with no pause, no extra line and no workbook unless
  CODESHEET_XLSX=1 asks for one;
- lists dropped on the program (absolute paths of another folder, a console
  of its own): each also gets a workbook, named in a line after its success
  line, unless CODESHEET_XLSX=0; the sheets' folder is named and the program
  waits for Enter, which ends it;
- started with no lists on a console of its own: a short usage with the
  version, and the same wait;
- many lists dropped on the program: a line counts them before the folder
  line, and every code of every workbook is a text cell equal to the code,
  as openpyxl reads it back (tests/read_workbook.py);
- `codesheet.exe *.txt` in a batch file run by cmd converts every list and
  leaves the sheets alone;
- Ctrl+C typed while a sheet and its workbook are half written ends the
  program, removes the unfinished files and leaves the previous ones whole;
- lists whose names end in a dot or a space, made on the Unix side as zip
  archives and shares leave them, by `*.*` from cmd and dropped: each is
  refused under its own name, and `n.txt` beside `n.txt.` is converted once.

Usage: wine_console_checks.py CODESHEET_EXE [LOCALE]. The locale (C.UTF-8
unless given) sets Wine's ANSI code page: zh_CN.GBK gives 936, C.UTF-8 1252.
Exits non-zero on a failure."""

import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios
import time

# What the program says, from the table the C++ suites read as well.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "messages.json"), encoding="utf-8") as _table:
    MESSAGES = json.load(_table)["messages"]


def said(key, **values):
    """The message named key, each {name} in it filled from values."""
    return MESSAGES[key].format(**values)


PRESS_ENTER = said("pressEnter")
FOLDER_LINE = said("sheetFolder", folder="")
OPEN_WORKBOOK = said("openWorkbook", book="")
READ_WORKBOOK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "read_workbook.py")
# Debian's Python, which has Debian's openpyxl.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# The Unix locale Wine runs in, and the encoding of what it writes to the
# terminal there.
LOCALE = "C.UTF-8"
TERMINAL_ENCODING = "utf-8"


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def screen_text(raw):
    """What a console window shows for the bytes Wine wrote to the terminal:
    cursor moves to the right as spaces, other escape sequences and carriage
    returns dropped."""
    text = raw.decode(TERMINAL_ENCODING, "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text)
    return text.replace("\r", "")


class ConsoleRun:
    def __init__(self):
        self.shown = ""
        self.ended = False  # by itself, before the deadline
        self.waited = False  # read a line from the console after asking for Enter


# Typed while the program asks for Enter, until the console echoes it: the
# console echoes what is typed only while a program reads a line from it.
PROBE_KEY = "z"


def terminal_echoes(master):
    """Whether the terminal itself echoes what is typed: until the console
    takes its input raw, what is typed would show without anyone reading."""
    return bool(termios.tcgetattr(master)[3] & termios.ECHO)


def run_on_console(argv, folder, interrupt_when=None, answer_enter=False, timeout=300, environment=None):
    """Runs argv under Wine on a pseudo-terminal in folder. interrupt_when,
    when given, is polled, and once it holds Ctrl+C is typed. With
    answer_enter, once the console asks for Enter, a key is typed again and
    again until the console echoes it, which it does only while the program
    reads a line (a key typed before would be flushed); then Enter is
    typed. A program that ends before that did not wait."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["LANG"] = os.environ["LC_ALL"] = LOCALE
        os.environ.pop("CODESHEET_XLSX", None)
        os.environ.update(environment or {})
        os.execvp("wine", ["wine"] + argv)
    run = ConsoleRun()
    raw = b""
    interrupted = interrupt_when is None
    probed_at = 0.0
    reaped = killed = False
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not interrupted and interrupt_when():
            os.write(master, b"\x03")
            interrupted = True
        shown = screen_text(raw) if answer_enter and not run.waited else ""
        if PRESS_ENTER in shown:
            if os.waitpid(pid, os.WNOHANG) != (0, 0):
                reaped = True
                break
            if PROBE_KEY in shown.split(PRESS_ENTER, 1)[1]:
                run.waited = True
                os.write(master, b"\r")
            elif time.time() - probed_at >= 0.2 and not terminal_echoes(master):
                os.write(master, PROBE_KEY.encode())
                probed_at = time.time()
        try:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                chunk = os.read(master, 65536)
                if not chunk:
                    break
                raw += chunk
        except OSError:
            break
    else:
        os.kill(pid, 9)
        killed = True
    if not reaped:
        os.waitpid(pid, 0)
    os.close(master)
    run.ended = not killed
    run.shown = screen_text(raw)
    return run


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sheet(rows):
    return "\ufeff认证码,是否已使用\r\n".encode() + rows


def workbook_codes(path):
    """Column A of every worksheet after its header, or a reason why not:
    each must be a text cell formatted as text."""
    done = subprocess.run([PYTHON, READ_WORKBOOK, path], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        return None, f"{path} could not be read: {done.stderr}"
    codes = []
    header = False
    for line in done.stdout.splitlines():
        if line.startswith("#sheet "):
            header = True
            continue
        kind, number_format, text = line.split("\t")
        text = json.loads(text)
        if header:
            header = False
            if text != "认证码":
                return None, f"{path}: the header is {text!r}"
            continue
        if kind != "s" or number_format != "@":
            return None, f"{path}: {text!r} is a cell of type {kind} and format {number_format}"
        codes.append(text)
    return codes, None


def check_chinese_messages_from_cmd(exe):
    for environment, workbook in (({}, False), ({"CODESHEET_XLSX": "1"}, True)):
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "w.txt"), b"007\nBB\n")
            run = run_on_console(["cmd", "/c", windows_path(exe), "w.txt"], folder, timeout=120,
                                 environment=environment)
            expected = [said("lengthWarning", line=1, code="BB", name="w.txt"), said("success", name="w.txt")]
            missing = [line for line in expected if line not in run.shown]
            if missing:
                return f"the console did not show {missing}; it showed {run.shown!r}"
            if not run.ended or any(text in run.shown for text in (PRESS_ENTER, FOLDER_LINE, OPEN_WORKBOOK, "个码表")):
                return f"started from cmd it waited or said more than its messages: {run.shown!r}"
            entries = sorted(os.listdir(folder))
            wanted = (["KXW_w.txt.xlsx"] if workbook else []) + ["KX_w.txt", "w.txt"]
            if entries != wanted:
                return f"with {environment} the folder holds {entries}, not {wanted}"
            if workbook:
                codes, problem = workbook_codes(os.path.join(folder, "KXW_w.txt.xlsx"))
                if problem or codes != ["007", "BB"]:
                    return problem or f"the workbook holds {codes}"
    return None


def check_dropped_lists(exe):
    with tempfile.TemporaryDirectory() as folder:
        lists = os.path.join(folder, "lists")
        out = os.path.join(folder, "out")
        write(os.path.join(lists, "a.txt"), b"A1\n")
        write(os.path.join(lists, "b.txt"), b"B1\n")
        os.makedirs(out)
        # Explorer hands on the dropped files' full paths.
        paths = [windows_path(os.path.join(lists, name)) for name in ("a.txt", "b.txt")]
        run = run_on_console([exe] + paths, out, answer_enter=True, timeout=120)
        expected = [said("success", name="a.txt") + "\n" + OPEN_WORKBOOK + "KXW_a.txt.xlsx\n",
                    said("success", name="b.txt") + "\n" + OPEN_WORKBOOK + "KXW_b.txt.xlsx\n",
                    FOLDER_LINE + windows_path(out), PRESS_ENTER]
        missing = [line for line in expected if line not in run.shown]
        if missing:
            return f"the console did not show {missing}; it showed {run.shown!r}"
        if not run.waited or not run.ended:
            return f"it did not wait for Enter, or Enter did not end it (waited {run.waited}, ended {run.ended})"
        entries = sorted(os.listdir(out))
        if entries != ["KXW_a.txt.xlsx", "KXW_b.txt.xlsx", "KX_a.txt", "KX_b.txt"] \
                or read(os.path.join(out, "KX_b.txt")) != sheet(b"B1,\r\n"):
            return f"the sheets' folder holds {entries}"
        codes, problem = workbook_codes(os.path.join(out, "KXW_b.txt.xlsx"))
        if problem or codes != ["B1"]:
            return problem or f"the workbook holds {codes}"
        # CODESHEET_XLSX=0 turns the workbooks off there.
        for name in entries:
            os.remove(os.path.join(out, name))
        run = run_on_console([exe] + paths, out, answer_enter=True, timeout=120, environment={"CODESHEET_XLSX": "0"})
        if sorted(os.listdir(out)) != ["KX_a.txt", "KX_b.txt"] or OPEN_WORKBOOK in run.shown:
            return f"with CODESHEET_XLSX=0 the folder holds {sorted(os.listdir(out))}: {run.shown!r}"
    return None


# Names the workbook library could not open through the ANSI code page:
# Chinese (in 936 only), Korean and beyond the BMP (in neither), accented (in
# 1252 only), and plain. Wine reads Unix names in its locale's encoding, so
# a run tries those that encoding has; tst_windows_files makes the others
# through Windows' own calls.
NAMED_LISTS = (("清单.txt", b"000123\n\xe6\xb8\x85\xe5\x8d\x95\n"), ("목록.txt", b"A1\nB2\n"),
               ("Zoë.txt", b"0012.5\n"), ("\U00020000码.txt", b"1E5\n"), ("plain.txt", b"007\n"))


def unix_name(name):
    """The name as Wine's locale spells it on disk, or None."""
    try:
        return name.encode(TERMINAL_ENCODING)
    except UnicodeEncodeError:
        return None


def check_names_outside_ascii(exe):
    """Every list gets its workbook, whatever its name, dropped and from
    cmd, and nothing else is left in the folder."""
    named = [(unix_name(name), content) for name, content in NAMED_LISTS if unix_name(name) is not None]
    for dropped in (True, False):
        with tempfile.TemporaryDirectory() as folder:
            lists = os.path.join(os.fsencode(folder), b"lists")
            out = os.path.join(os.fsencode(folder), b"out") if dropped else lists
            for name, content in named:
                write(os.path.join(lists, name), content)
            os.makedirs(out, exist_ok=True)
            if dropped:
                argv = [exe] + [b"Z:" + os.path.join(lists, name).replace(b"/", b"\\") for name, _ in named]
                run = run_on_console(argv, out, answer_enter=True, timeout=300)
            else:
                run = run_on_console(["cmd", "/c", windows_path(exe), "*.txt"], out, timeout=300,
                                     environment={"CODESHEET_XLSX": "1"})
            how = "dropped" if dropped else "from cmd"
            if not run.ended or "工作簿未能写入" in run.shown or "[ERROR]" in run.shown:
                return f"{how}: {run.shown!r}"
            if dropped and run.shown.count(OPEN_WORKBOOK) != len(named):
                return f"{how}: not every list's workbook was named to open: {run.shown!r}"
            wanted = sorted([b"KXW_" + name + b".xlsx" for name, _ in named] + [b"KX_" + name for name, _ in named]
                            + ([] if dropped else [name for name, _ in named]))
            entries = sorted(os.listdir(out))
            if entries != wanted:
                return f"{how}: the folder holds {entries}, not {wanted}"
            for name, content in named:
                book = os.path.join(out, b"KXW_" + name + b".xlsx")
                codes, problem = workbook_codes(book)
                expected = content.decode("utf-8").split("\n")[:-1]
                if problem or codes != expected:
                    return f"{how}: " + (problem or f"{book!r} holds {codes}, not {expected}")
    return None


def check_usage_on_own_console(exe):
    with tempfile.TemporaryDirectory() as folder:
        run = run_on_console([exe], folder, answer_enter=True, timeout=120)
        for expected in (r"\* +codesheet \d+\.\d+\.\d+\n", r"用法: 把一个或几个码表文件拖到 codesheet\.exe 的图标上",
                         r"codesheet\.exe 码表1\.txt 码表2\.txt", PRESS_ENTER):
            if not re.search(expected, run.shown):
                return f"the console did not show {expected!r}; it showed {run.shown!r}"
        if not run.waited or not run.ended:
            return f"it did not wait for Enter, or Enter did not end it (waited {run.waited}, ended {run.ended})"
        if os.listdir(folder):
            return f"it left {os.listdir(folder)}"
    return None


# Lists dropped together: codes that a spreadsheet opening a CSV file with
# its default column types would change, and codes it leaves alone. Every
# one must come back from the workbook as it is.
DROPPED_LISTS = [
    ("zeros.txt", b"000123\n000124\n"),
    ("digits20.txt", b"12345678901234567890\n"),
    ("enotation.txt", b"1E5\n"),
    ("date.txt", b"2024-01-02\n"),
    ("slashdate.txt", b"1/2\n"),
    ("time.txt", b"12:30\n"),
    ("formula.txt", b"=1+1\n"),
    ("plus.txt", b"+8613800000000\n"),
    ("minus.txt", b"-5\n"),
    ("at.txt", b"@A1\n"),
    ("separators.txt", b'=A1,"x"\nA;B\n'),
    ("decimals.txt", b"1.50\n0012.5\n1,234\n"),
    ("plain.txt", b"A0001\nA0002\n"),
    ("numbers.txt", b"123\n4567\n"),
    ("chinese.txt", "认证码甲\n_x0041_\n".encode("utf-8-sig")),
    ("astral.txt", "\U00020000\U0001D11E\n".encode("utf-8-sig")),
    ("bad.txt", b"A\xffB\n"),
]


def list_text(content):
    """A list's text by Python's own codecs: a mark decides, then valid
    UTF-8, then the ANSI code page, whatever is no character as U+FFFD."""
    if content.startswith(b"\xef\xbb\xbf"):
        return content[3:].decode("utf-8", "replace")
    try:
        return content.decode("utf-8")
    except UnicodeDecodeError:
        return content.decode("gbk" if TERMINAL_ENCODING == "gbk" else "cp1252", "replace")


def check_summary_and_workbooks(exe):
    with tempfile.TemporaryDirectory() as folder:
        lists = os.path.join(folder, "lists")
        out = os.path.join(folder, "out")
        for name, content in DROPPED_LISTS:
            write(os.path.join(lists, name), content)
        write(os.path.join(lists, "empty.txt"), b"")
        write(os.path.join(lists, "KX_done.txt"), sheet(b"X1,\r\n"))
        os.makedirs(out)
        names = [name for name, _ in DROPPED_LISTS] + ["empty.txt", "KX_done.txt"]
        run = run_on_console([exe] + [windows_path(os.path.join(lists, name)) for name in names], out,
                             answer_enter=True, timeout=300)
        shown = run.shown
        if not run.waited or not run.ended:
            return f"it did not wait for Enter, or Enter did not end it (waited {run.waited}, ended {run.ended})"
        # Two lists failed; a list whose codes differ in length (UTF-16
        # units) drew warnings.
        warned = 0
        for _, content in DROPPED_LISTS:
            lengths = {len(code.encode("utf-16-le")) for code in list_text(content).split()}
            warned += len(lengths) > 1
        summary = said("summary", lists=len(names), written=len(DROPPED_LISTS), warned=warned, failed=2)
        at = shown.find(summary)
        if at < 0 or shown.find(FOLDER_LINE) < at or shown.find("KX_done.txt") > at:
            return f"the console did not show {summary!r} after the lists and before the folder; it showed {shown!r}"
        for name, content in DROPPED_LISTS:
            if said("success", name=name) + f"\n{OPEN_WORKBOOK}KXW_{name}.xlsx\n" not in shown:
                return f"the console did not show the success and workbook lines of {name}; it showed {shown!r}"
            codes, problem = workbook_codes(os.path.join(out, f"KXW_{name}.xlsx"))
            expected = list_text(content).split("\n")[:-1]
            if problem or codes != expected:
                return problem or f"KXW_{name}.xlsx holds {codes}, not {expected}"
    return None


def check_wildcards_in_batch_file(exe):
    with tempfile.TemporaryDirectory() as folder:
        write(os.path.join(folder, "b.txt"), b"B1\n")
        write(os.path.join(folder, "a.txt"), b"A1\n")
        write(os.path.join(folder, "c.TXT"), b"C1\n")
        write(os.path.join(folder, "KX_old.txt"), sheet(b"old,\r\n"))
        write(os.path.join(folder, "run.bat"), f'@"{windows_path(exe)}" *.txt\r\n'.encode("ascii"))
        run = run_on_console(["cmd", "/c", "run.bat"], folder, timeout=120)
        expected = [said("success", name=name) for name in ("a.txt", "b.txt", "c.TXT")]
        positions = [run.shown.find(line) for line in expected]
        if -1 in positions or positions != sorted(positions):
            return f"the console did not show {expected} in this order; it showed {run.shown!r}"
        entries = sorted(os.listdir(folder))
        if entries != ["KX_a.txt", "KX_b.txt", "KX_c.TXT", "KX_old.txt", "a.txt", "b.txt", "c.TXT", "run.bat"]:
            return f"the folder holds {entries}"
        if read(os.path.join(folder, "KX_c.TXT")) != sheet(b"C1,\r\n") or read(os.path.join(folder, "KX_old.txt")) != sheet(b"old,\r\n"):
            return "a sheet is not what it should be"
        if not run.ended or PRESS_ENTER in run.shown:
            return f"run from a batch file it waited: {run.shown!r}"
    return None


def check_ctrl_c(exe):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "big.txt"), "w") as f:
            # Rows enough for the first piece of the sheet to reach the disk,
            # then a warning a line to keep the program busy.
            f.write("AB\n" + "CD\n" * 400_000 + "1\n" * 3_000_000)
        with open(os.path.join(folder, "KX_big.txt"), "wb") as f:
            f.write(b"OLD")
        with open(os.path.join(folder, "KXW_big.txt.xlsx"), "wb") as f:
            f.write(b"OLD BOOK")
        # The unfinished sheet and the workbook's folder are there: five
        # entries.
        run_on_console([exe, "big.txt"], folder, interrupt_when=lambda: len(os.listdir(folder)) >= 5)
        entries = sorted(os.listdir(folder))
        if entries != ["KXW_big.txt.xlsx", "KX_big.txt", "big.txt"] or read(os.path.join(folder, "KX_big.txt")) != b"OLD" \
                or read(os.path.join(folder, "KXW_big.txt.xlsx")) != b"OLD BOOK":
            return f"after Ctrl+C the folder holds {entries}"
    return None


def trailing_refusal(name):
    return said("trailingDotOrSpace", name=name)


def check_trailing_dots_and_spaces(exe):
    with tempfile.TemporaryDirectory() as folder:
        lists = {"n.txt": b"N1\n", "n.txt.": b"DOT1\n", "b.txt.": b"B1\n", "s.txt ": b"S1\n"}
        for name, content in lists.items():
            write(os.path.join(folder, name), content)
        run = run_on_console(["cmd", "/c", windows_path(exe), "*.*"], folder, timeout=120)
        expected = [trailing_refusal("b.txt.") + "\n", said("success", name="n.txt") + "\n", trailing_refusal("n.txt.") + "\n",
                    trailing_refusal("s.txt ") + "\n"]
        positions = [run.shown.find(line) for line in expected]
        if -1 in positions or positions != sorted(positions) or run.shown.count("成功") != 1:
            return f"*.* did not show {expected} in this order, n.txt once; it showed {run.shown!r}"
        entries = sorted(os.listdir(folder))
        if entries != sorted(list(lists) + ["KX_n.txt"]) or read(os.path.join(folder, "KX_n.txt")) != sheet(b"N1,\r\n"):
            return f"after *.* the folder holds {entries}"
        if any(read(os.path.join(folder, name)) != content for name, content in lists.items()):
            return "a list was changed"
        # Dropped: the full path as Explorer hands it on.
        out = os.path.join(folder, "out")
        os.makedirs(out)
        run = run_on_console([exe, windows_path(os.path.join(folder, "b.txt."))], out, answer_enter=True, timeout=120)
        expected = [trailing_refusal("b.txt."), said("summary", lists=1, written=0, warned=0, failed=1), PRESS_ENTER]
        missing = [line for line in expected if line not in run.shown]
        if missing or "文件=b.txt\n" in run.shown:
            return f"dropped b.txt. the console did not show {missing}, or named b.txt; it showed {run.shown!r}"
        if os.listdir(out) or not run.ended:
            return f"dropped b.txt. left {os.listdir(out)} (ended {run.ended})"
    return None


def main():
    global LOCALE, TERMINAL_ENCODING
    exe = sys.argv[1]
    if len(sys.argv) > 2:
        LOCALE = sys.argv[2]
        TERMINAL_ENCODING = "gbk" if LOCALE.upper().endswith((".GBK", ".GB2312")) else "utf-8"
    checks = (("Chinese messages on the console, started from cmd", check_chinese_messages_from_cmd),
              ("lists dropped on the program: the folder, then a wait for Enter", check_dropped_lists),
              ("many lists dropped: a count of them, and every code a text cell of its workbook",
               check_summary_and_workbooks),
              ("lists named outside ASCII, dropped and from cmd: each gets its workbook", check_names_outside_ascii),
              ("no lists on a console of its own: usage and version, then a wait for Enter", check_usage_on_own_console),
              ("*.txt in a batch file run by cmd", check_wildcards_in_batch_file),
              ("Ctrl+C while a sheet and its workbook are written", check_ctrl_c),
              ("names ending in a dot or a space, by *.* and dropped", check_trailing_dots_and_spaces))
    failures = 0
    for name, check in checks:
        problem = check(exe)
        print(f"{'PASS' if problem is None else 'FAIL'}: {name}" + ("" if problem is None else f": {problem}"))
        failures += problem is not None
    print(f"{len(checks) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
