#!/usr/bin/env python3
"""Checks of codesheet.exe on a Windows console, run under Wine.

Wine gives a program a console when it runs on a terminal, so each check
starts the program on a pseudo-terminal, as a user's console window would:

- with the ANSI code page 1252, the Chinese messages still show, because
  they go through the console's wide-character API;
- Ctrl+C typed while a sheet is half written ends the program, removes the
  unfinished file and leaves the previous sheet whole.

Usage: wine_console_checks.py CODESHEET_EXE. Exits non-zero on a failure."""

import os
import pty
import select
import sys
import tempfile
import time


def run_on_console(argv, folder, interrupt_when=None, timeout=300):
    """Runs argv under Wine on a pseudo-terminal in folder; returns what the
    console showed. interrupt_when, when given, is polled, and once it holds
    Ctrl+C is typed."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
        os.execvp("wine", ["wine"] + argv)
    shown = b""
    interrupted = interrupt_when is None
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not interrupted and interrupt_when():
            os.write(master, b"\x03")
            interrupted = True
        try:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                chunk = os.read(master, 65536)
                if not chunk:
                    break
                shown += chunk
        except OSError:
            break
    else:
        os.kill(pid, 9)
    os.waitpid(pid, 0)
    return shown.decode("utf-8", "replace")


def check_chinese_messages(exe):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "w.txt"), "wb") as f:
            f.write(b"AAA\nBB\n")
        shown = run_on_console([exe, "w.txt"], folder)
        expected = ["警告: 第1行数据长度不一样， 内容=[BB]， 文件=w.txt", "成功: w.txt -> KX_w.txt"]
        missing = [line for line in expected if line not in shown]
        if missing:
            return f"the console did not show {missing}; it showed {shown!r}"
    return None


def check_ctrl_c(exe):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "big.txt"), "w") as f:
            f.write("AB\n" + "1\n" * 3_000_000)
        with open(os.path.join(folder, "KX_big.txt"), "wb") as f:
            f.write(b"OLD")
        # The unfinished sheet is there: three entries.
        run_on_console([exe, "big.txt"], folder, interrupt_when=lambda: len(os.listdir(folder)) >= 3)
        entries = sorted(os.listdir(folder))
        with open(os.path.join(folder, "KX_big.txt"), "rb") as f:
            sheet = f.read()
        if entries != ["KX_big.txt", "big.txt"] or sheet != b"OLD":
            return f"after Ctrl+C the folder holds {entries} and the old sheet {sheet[:40]!r}"
    return None


def main():
    exe = sys.argv[1]
    failures = 0
    for name, check in (("Chinese messages on a 1252 console", check_chinese_messages),
                        ("Ctrl+C while a sheet is written", check_ctrl_c)):
        problem = check(exe)
        print(f"{'PASS' if problem is None else 'FAIL'}: {name}" + ("" if problem is None else f": {problem}"))
        failures += problem is not None
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
