#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the includes of src/ form no cycle.

A header and its source are one unit (a.h and a.cpp are "a"); a unit's
level is one above the highest unit it includes. A cycle means some include
runs from a lower level back up, so that the units cannot be read, built
or changed one below the other: the check names each cycle and fails.
Usage: include_graph.py [SOURCE_FOLDER]   (src/ of the project by default)
"""
import pathlib
import re
import sys

# The one include that runs up on purpose: a programming error is reported
# from anywhere, the program's lowest files included, through the messages.
UPWARD = {("internal_error", "messages")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path, root):
    return path.relative_to(root).with_suffix("").as_posix()


def include_graph(root):
    graph = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = unit_of(path.resolve(), root.resolve())
        edges = graph.setdefault(unit, set())
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            for base in (path.parent, root):
                target = (base / name).resolve()
                if target.is_file() and root.resolve() in target.parents and \
                        target.suffix in (".h", ".cpp"):
                    included = unit_of(target, root.resolve())
                    if included != unit and (unit, included) not in UPWARD:
                        edges.add(included)
                    break
    return graph


def strongly_connected(graph):
    """Tarjan's components, found without recursion."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, targets = work[-1]
            target = next(targets, None)
            if target is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[unit])
                if low[unit] == index[unit]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == unit:
                            break
                    components.append(sorted(component))
            elif target not in index:
                index[target] = low[target] = len(index)
                stack.append(target)
                on_stack.add(target)
                work.append((target, iter(sorted(graph[target]))))
            elif target in on_stack:
                low[unit] = min(low[unit], index[target])
    return components


def levels(graph, components):
    """Components come out of Tarjan's walk below those that include them."""
    component_of = {unit: number for number, members in enumerate(components) for unit in members}
    level = {}
    for number, members in enumerate(components):
        below = [level[component_of[target]] for unit in members for target in graph[unit]
                 if component_of[target] != number]
        level[number] = 1 + max(below, default=0)
    return {unit: level[component_of[unit]] for unit in graph}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent / "src")
    graph = include_graph(root)
    components = strongly_connected(graph)
    cycles = [members for members in components if len(members) > 1]
    level = levels(graph, components)
    includes = sum(len(edges) for edges in graph.values())
    print(f"include graph: {len(graph)} units, {includes} includes, "
          f"{max(level.values(), default=0)} levels, {len(cycles)} cycles")
    for members in cycles:
        print("cycle: " + " <-> ".join(members), file=sys.stderr)
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main())
