#!/usr/bin/env python3
"""The layers hold in the source tree: every file includes only its own layer and the layers
below it, the engine only the few platform headers it takes at its boundary, the platform's own
floors only the floors beneath them, the tools only the public headers, and no files include each
other round a cycle (a header and its source count as one module; a public header is one of its
own).

usage: include_graph_test.py SOURCE_DIR
"""
import os
import re
import sys

# Lowest first. Each folder's own layer, then what it may include besides itself.
LAYERS = {
    "platform": [],
    "constants": ["platform"],  # the automation surface's plain constants, generated from the IDL
    "engine": ["platform", "constants"],
    "render": ["platform", "constants"],
    "interaction": ["platform", "constants", "render"],
    "resources": ["platform"],
    "surface": ["platform", "constants"],  # the control's interfaces
    "component": ["platform", "constants", "surface", "engine", "render", "interaction", "resources"],
    # Hosts reach the control through its public headers alone: its interfaces, the constants
    # and the platform's API, never the control's class or its layers.
    "tools": ["platform", "constants", "surface"],
    # The C API is one more host: the host library in tools and the public headers, never the
    # control's own code.
    "sdk": ["platform", "constants", "surface", "tools"],
    # The GStreamer element is a host on the C API alone: it includes nothing of the tree but its
    # own files, and the C API's header by its installed name, as a program outside does.
    "gst": [],
}

# The engine can be tested alone: of the platform it takes only status codes, types, thread and
# processor checks, allocation and safe arrays.
ENGINE_PLATFORM = {
    "include/platform/Status.h", "include/platform/WinTypes.h", "include/platform/ThreadCheck.h",
    "include/platform/KernelPath.h", "include/platform/Allocation.h",
    "include/platform/automation/SafeArray.h", "include/platform/automation/SafeArrayTypes.h",
}

# The platform's floors, each with the floors directly beneath it; a floor may include itself and
# every floor beneath it, directly or through others. A floor is a folder of include/platform/ and
# of platform/; the files at the top of both are the base.
PLATFORM_FLOORS = {
    "base": [],  # types, status codes, allocation, UTF, resources, thread identities and checks
    "gdi": ["base"],
    "user": ["gdi"],  # a window's pixels are a drawing surface
    "registry": ["base"],
    "com": ["user", "registry"],  # apartments pump their thread's queue; creation reads the registry
    "ole": ["com"],  # storages, persistence, connection points, the embedding interfaces
    "automation": ["ole"],  # the font object persists itself; type libraries are registered
}


def floors_beneath(floor):
    beneath = set()
    for lower in PLATFORM_FLOORS.get(floor, []):
        beneath |= {lower, *floors_beneath(lower)}
    return beneath


def floor_of(path):
    inside = path.split("/")[2:] if path.startswith("include/platform/") else path.split("/")[1:]
    return inside[0] if len(inside) > 1 else "base"


def floor_problem(path, target):
    """What is wrong with path including target, both of the platform; None when nothing is."""
    floor, target_floor = floor_of(path), floor_of(target)
    if floor not in PLATFORM_FLOORS or target_floor == floor or target_floor in floors_beneath(floor):
        return None  # a file in no floor is reported once, on its own
    return f"{path} (platform {floor}) includes {target} (platform {target_floor}), which is not beneath it"


SOURCE_FOLDERS = ["include", "platform", "engine", "render", "interaction", "component", "resources",
                  "tools", "sdk", "gst"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    top = path.split("/", 1)[0]
    if top == "include":
        if path.startswith("include/platform/"):
            return "platform"
        if path == "include/OndrelSpectrel2Constants.h":
            return "constants"
        return "surface"
    return top


def resolve(root, including, name):
    for base in (os.path.dirname(including), "", "include"):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def module_of(path):
    # A public header is a module of its own: a contract that hosts compile against, which
    # includes only other public headers. Elsewhere a header and its source are one module.
    if path.startswith("include/"):
        return path
    stem, ext = os.path.splitext(path)
    return stem if ext in (".h", ".cpp") else path


def find_cycles(graph):
    # Tarjan's strongly connected components; every component of more than one module is a cycle.
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return cycles


def main():
    root = sys.argv[1]
    problems = []
    graph = {}
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for file in sorted(files):
                if not file.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, file), root)
                layer = layer_of(path)
                allowed = {layer, *LAYERS[layer]}
                if layer == "platform" and floor_of(path) not in PLATFORM_FLOORS:
                    problems.append(f"{path} lies in no floor of the platform")
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                for name in INCLUDE.findall(text):
                    target = resolve(root, path, name)
                    if target is None:
                        continue  # a generated file of the build tree, or a library's
                    target_layer = layer_of(target)
                    if target_layer not in allowed:
                        problems.append(f"{path} ({layer}) includes {target} ({target_layer})")
                    elif layer == "engine" and target_layer == "platform" and target not in ENGINE_PLATFORM:
                        problems.append(f"{path} (engine) includes {target}, beyond the engine's platform headers")
                    if layer == "platform" and target_layer == "platform" and floor_problem(path, target):
                        problems.append(floor_problem(path, target))
                    if module_of(target) != module_of(path):
                        graph.setdefault(module_of(path), set()).add(module_of(target))
    for cycle in find_cycles(graph):
        problems.append("include cycle among " + ", ".join(cycle))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
