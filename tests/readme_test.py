#!/usr/bin/env python3
"""The README's examples as the command prints them: the reading table (each
mode on each word), the table of styles, and every `$ echo ... | tavrinel`
with the line after it; and the folder its Python steps make a virtual
environment in is one git ignores.  Usage: readme_test.py README.md TAVRINEL"""
import os
import re
import shlex
import subprocess
import sys

readme_path, command = sys.argv[1], sys.argv[2]
readme = open(readme_path, encoding="utf-8").read()
failed = passed = 0


def check(ok, what, detail=""):
    global passed, failed
    passed += ok
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} {what} {'' if ok else detail}")


def run(args, text):
    return subprocess.run([command, *args], input=text.encode(), capture_output=True, check=True).stdout.decode()


def table_after(heading):
    """The rows of the first table after a heading, as lists of cells."""
    section = readme[readme.index(heading):]
    lines = []
    for line in section.splitlines()[1:]:
        if line.startswith("|"):
            lines.append([c.strip() for c in line.strip("|").split("|")])
        elif lines:
            break
    return lines[0], lines[2:]


# | mode | what | 女子 | 歷史 | ... : each word read alone in each mode.
header, rows = table_after("## The Korean reading")
words = header[2:]
for row in rows:
    mode = re.match(r"`([a-z-]+)`", row[0]).group(1)
    got = run(["-r", mode], "\n".join(words) + "\n").split("\n")[:-1]
    check(got == row[2:], f"reading table, {mode}", f"{got} != {row[2:]}")

# | style | 大韓民國은 |
header, rows = table_after("### Output styles")
for row in rows:
    style = re.match(r"`([a-z-]+)`", row[0]).group(1)
    want = re.match(r"`([^`]*)`", row[1]).group(1)
    got = run(["--render", style], header[1] + "\n").rstrip("\n")
    check(got == want, f"style table, {style}", f"{got!r} != {want!r}")

# | style | 민주주의(民主主義)는 | 漢字(한자)는 |: each gloss in each style.
header, rows = table_after("### Glosses")
for row in rows:
    style = re.match(r"`([a-z-]+)`", row[0]).group(1)
    for source, cell in zip(header[1:], row[1:]):
        text, want = source.strip("`"), cell.strip("`")
        got = run(["--render", style], text + "\n").rstrip("\n")
        check(got == want, f"gloss table, {style}, {text}", f"{got!r} != {want!r}")

# $ echo 'TEXT' | tavrinel ARGS, then the output line.
lines = readme.splitlines()
for i, line in enumerate(lines):
    m = re.fullmatch(r"\$ echo '([^']*)' \| tavrinel ?(.*)", line)
    if m:
        got = run(shlex.split(m.group(2)), m.group(1) + "\n").rstrip("\n")
        check(got == lines[i + 1], f"example {line}", f"{got!r} != {lines[i + 1]!r}")

# python3 -m venv ... FOLDER: ignored, so that following the steps leaves
# the checkout clean.
root = os.path.dirname(os.path.abspath(readme_path))
for folder in re.findall(r"^python3 -m venv .*?(\S+)\s+(?:#.*)?$", readme, re.M):
    ignored = subprocess.run(["git", "-C", root, "check-ignore", "-q", "--no-index", f"{folder}/bin/python"])
    if ignored.returncode != 128:  # 128: not a git checkout, or no git
        check(ignored.returncode == 0, f"the venv folder {folder}/ is ignored by git")

print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or not passed else 0)
