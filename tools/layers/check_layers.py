#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the layers of the source tree depend on each other only downwards.

    check_layers.py <build>/layers.json <source root>

layers.json (written by CMake, cmake/Layers.cmake) lists every library of the
plug-in with its folder and the libraries it links. Two things are checked:

1. The link graph follows the architecture below: a library links only
   libraries of the layers it may use, and inside the engine and the
   processor only parts of a lower rank.
2. Every #include "..." of a library's sources names a file of the library
   itself or of a library it links (directly or further down), so no source
   reaches a layer above its own, or a part beside it, by its include alone.

Prints each violation and exits with 1 when there is any.
"""

import json
import os
import re
import sys

# The architecture: each layer and the layers it may use.
LAYER_USES = {
    "engine": set(),
    "kit": set(),
    "platform": set(),
    "processor": {"engine", "kit"},
    "mood": {"engine"},
    "editor": {"engine", "kit", "platform", "processor", "mood"},
    "plugin": {"engine", "kit", "platform", "processor", "mood", "editor"},
}

# Inside a layer, a part uses only parts of a lower rank.
PART_RANK = {
    "marovane_engine_theory": 0,
    "marovane_engine_records": 1,
    "marovane_engine_voicings": 1,
    "marovane_engine_parsing": 2,
    "marovane_engine_compile": 3,
    "marovane_processor_output": 0,
    "marovane_processor_state": 0,
    "marovane_processor_exchange": 1,
    "marovane_processor_sync": 2,
    "marovane_processor": 3,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".mm")


def layer_of(folder):
    return folder.split("/")[0]


def main():
    graph_path, root = sys.argv[1], os.path.realpath(sys.argv[2])
    with open(graph_path) as f:
        graph = json.load(f)

    problems = []

    # 1. The link graph.
    for library, entry in graph.items():
        layer = layer_of(entry["folder"])
        if layer not in LAYER_USES:
            problems.append(f"{library}: folder {entry['folder']} is no known layer")
            continue
        for dependency in entry["links"]:
            other = layer_of(graph[dependency]["folder"])
            if other == layer:
                if PART_RANK.get(dependency, 0) >= PART_RANK.get(library, 0) and library != dependency:
                    problems.append(f"{library} links {dependency}, a part of its layer that is not below it")
            elif other not in LAYER_USES[layer]:
                problems.append(f"{library} ({layer}) links {dependency} ({other}), a layer it may not use")

    # Which library owns a file: the library whose folder holds it (its own
    # folder only, or its subfolders too), the deepest folder winning.
    def owner(relative_path):
        directory = os.path.dirname(relative_path)
        best, depth = None, -1
        for library, entry in graph.items():
            folder = entry["folder"]
            inside = directory == folder or (entry["recurse"] and directory.startswith(folder + "/"))
            if inside and folder.count("/") > depth:
                best, depth = library, folder.count("/")
        return best

    def reachable(library):
        seen, todo = set(), [library]
        while todo:
            current = todo.pop()
            for dependency in graph[current]["links"]:
                if dependency not in seen:
                    seen.add(dependency)
                    todo.append(dependency)
        return seen

    # 2. The includes of every library's sources.
    for library, entry in graph.items():
        allowed = reachable(library) | {library}
        folder = os.path.join(root, entry["folder"])
        for directory, subdirectories, files in os.walk(folder):
            if not entry["recurse"]:
                subdirectories.clear()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                if owner(relative) != library:
                    continue
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    candidates = [os.path.join(root, included), os.path.join(directory, included)]
                    found = next((c for c in candidates if os.path.isfile(c)), None)
                    if found is None:
                        continue   # generated (binary data) or not ours
                    target = owner(os.path.relpath(os.path.realpath(found), root))
                    if target is None:
                        problems.append(f"{relative}: includes {included}, which belongs to no library")
                    elif target not in allowed:
                        problems.append(f"{relative} ({library}): includes {included} of {target}, which it does not link")

    for problem in problems:
        print(problem)
    print(f"layers: {len(graph)} libraries, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
