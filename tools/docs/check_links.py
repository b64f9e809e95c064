#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that what the README and the pages in docs/ point at exists.

    check_links.py <source root>

Three things are checked in README.md and docs/*.md:

1. Every relative link ([text](target)) names a file or folder that exists,
   seen from the page that holds it.
2. A link's anchor (#heading) names a heading of the page it leads to, as a
   Markdown renderer makes anchors of headings.
3. Every path of the source tree named in the text (in prose, in backquotes
   or in a command: scripts/test.sh, tools/stress/stress.sh, .ci/run, ...)
   exists. A path starts with one of the tree's top-level folders; a name in
   angle brackets or a "*" stands for any name ("tests/fuzz/corpus/<target>/"),
   and a path without an extension may name a source file by its stem
   ("kit/files/BoundedRead"). Paths below a build folder are not checked.

Prints each broken link or path with its page and line, and exits with 1
when there is any.
"""

import glob
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
# What may stand before a path: the start of the line, a blank, a quote, a
# bracket, or the "./" of a command; never a letter, "/", "." or "-", so that
# "build/tools/host/marovane-host" is no path of the tree.
PATH_START = r"(?:(?<=^)|(?<=[\s`'\"(\[=,;|]))(?:\./)?"


def top_level_folders(root):
    """The folders of the tree that a page may name, build folders left out."""
    folders = []
    for name in sorted(os.listdir(root)):
        if name in (".git", ".cache") or name.startswith(("build", "cmake-build", "out")):
            continue
        if os.path.isdir(os.path.join(root, name)):
            folders.append(name)
    return folders


def anchor_of(heading):
    """The anchor a Markdown renderer (GitHub's) makes of a heading."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    anchors = set()
    seen = {}
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            match = None if in_fence else HEADING.match(line)
            if match:
                anchor = anchor_of(match.group(2))
                count = seen.get(anchor, 0)
                seen[anchor] = count + 1
                anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def path_exists(root, path):
    pattern = re.sub(r"<[^>/]*>", "*", path)
    full = os.path.join(root, pattern)
    if glob.glob(full) or glob.glob(full.rstrip("/")):
        return True
    # A source file named by its stem: "kit/files/ProcessLock".
    stem = full.rstrip("/")
    return not os.path.splitext(stem)[1] and bool(glob.glob(stem + ".*"))


def check_page(root, page, folders, problems):
    path_pattern = re.compile(PATH_START + r"((?:" + "|".join(re.escape(f) for f in folders)
                              + r")/[^\s`'\"()\[\]|,;]*)")
    relative = os.path.relpath(page, root)
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")

    for number, line in enumerate(lines, 1):
        where = f"{relative}:{number}"

        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # http:, https:, mailto:
            file_part, _, anchor = target.partition("#")
            destination = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
            if not os.path.exists(destination):
                problems.append(f"{where}: the link {target} leads to nothing ({os.path.relpath(destination, root)})")
                continue
            if anchor:
                if not destination.endswith(".md") or os.path.isdir(destination):
                    continue
                if anchor not in anchors_of(destination):
                    problems.append(f"{where}: the link {target} names no heading of "
                                    f"{os.path.relpath(destination, root)}")

        # Paths of the tree, outside the links' own targets.
        text = LINK.sub(lambda m: m.group(0).split("](")[0], line)
        for path in path_pattern.findall(text):
            path = path.rstrip(".:")
            if "..." in path or "…" in path:
                continue
            if not path_exists(root, path):
                problems.append(f"{where}: {path} does not exist")


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else ".")
    folders = top_level_folders(root)
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))

    problems = []
    for page in pages:
        if not os.path.isfile(page):
            problems.append(f"{os.path.relpath(page, root)} is missing")
            continue
        check_page(root, page, folders, problems)

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} broken link(s) or path(s) in {len(pages)} page(s)")
        return 1
    print(f"links and paths of {len(pages)} page(s) checked: none broken")
    return 0


if __name__ == "__main__":
    sys.exit(main())
