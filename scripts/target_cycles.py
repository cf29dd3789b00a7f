#!/usr/bin/env python3
"""target_cycles.py GRAPH.dot: fail when the CMake target graph has a cycle.

GRAPH.dot is what `cmake --graphviz=GRAPH.dot` writes: one file for the whole build (the
per-target files beside it are ignored). Every cycle found is printed as its target names,
one per line, and the exit status is 1; a graph without cycles exits 0.
"""
import re
import sys

NODE = re.compile(r'^\s*"([^"]+)"\s*\[\s*label\s*=\s*"([^"]*)"')
EDGE = re.compile(r'^\s*"([^"]+)"\s*->\s*"([^"]+)"')


def read_graph(path):
    names, edges = {}, {}
    with open(path, encoding="utf-8") as dot:
        for line in dot:
            if m := NODE.match(line):
                names[m.group(1)] = m.group(2)
            elif m := EDGE.match(line):
                edges.setdefault(m.group(1), set()).add(m.group(2))
    return names, edges


def strongly_connected(nodes, edges):
    """Tarjan's components, iteratively: a build graph may be deep."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in edges.get(node, ()):
                    found.append(component)
    return found


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stdout if len(argv) == 2 else sys.stderr)
        return 0 if len(argv) == 2 else 2
    try:
        names, edges = read_graph(argv[1])
    except OSError as e:
        print(f"target_cycles: {argv[1]}: {e.strerror}", file=sys.stderr)
        return 1
    nodes = sorted(set(names) | set(edges) | {c for cs in edges.values() for c in cs})
    cycles = strongly_connected(nodes, edges)
    for component in cycles:
        print("target cycle: " + " <-> ".join(sorted(names.get(n, n) for n in component)))
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
