#!/usr/bin/env python3
"""tidy_keys.py BUILD_DIR SOURCE...: prints "KEY SOURCE" a line, where KEY is
a digest of everything clang-tidy's findings on SOURCE depend on: the
clang-tidy version and its configuration, the compile command, and the
source as the preprocessor leaves it (every header it includes, as they are
now). A source whose key was clean once needs no second look."""

import hashlib
import json
import os
import shlex
import subprocess
import sys


def main():
    build, sources = sys.argv[1], sys.argv[2:]
    root = os.getcwd()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = {os.path.realpath(os.path.join(e["directory"], e["file"])): e for e in json.load(f)}
    common = hashlib.sha256()
    common.update(subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout)
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        common.update(f.read())
    for source in sources:
        entry = commands.get(os.path.realpath(source))
        if entry is None:
            # Not compiled in this build: no key, so it is always looked at.
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        # The same command, stopped after the preprocessor.
        kept, skip = [], False
        for argument in arguments:
            if skip:
                skip = False
                continue
            if argument == "-o":
                skip = True
                continue
            if argument == "-c":
                continue
            kept.append(argument)
        digest = common.copy()
        digest.update("\0".join(kept).encode())
        preprocessed = subprocess.run(kept + ["-E", "-P"], cwd=entry["directory"], capture_output=True)
        if preprocessed.returncode != 0:
            continue
        digest.update(preprocessed.stdout)
        print(digest.hexdigest(), source)


if __name__ == "__main__":
    main()
