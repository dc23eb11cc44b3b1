#!/usr/bin/env python3
"""Includes go down the layers only: a folder of src/ may include its own headers and those of
folders in lower layers, never a folder in its own layer or above. The layers, lowest first,
are the table below (docs/architecture.md explains them); a folder missing from it fails, so
a new folder is placed deliberately. Prints each include that breaks the rule."""
import pathlib
import re
import sys

LAYERS = [
    ["base"],                                   # result, time, text, JSON, context
    ["world", "release"],                                # the host's interfaces and the checked access on top
    ["logging"],
    ["console"],                                # console lines, the spinner
    ["runtime"],                                # timed steps, wait groups, the hand-off queue, cleanups
    ["world/real", "world/simulated", "store/tar", "discovery", "ossidex", "sysinfo", "uploader"],
    ["config"],
    ["collectors"],                             # what every collector shares
    ["collectors/zookeeper"],                   # also used by the Docker collector
    ["collectors/certificates", "collectors/clientforwarder", "collectors/docker", "collectors/gvxapi",
     "collectors/gvxmetrics", "collectors/systeminfo", "collectors/systemlogs", "collectors/zkstat"],
    ["analyze"],
    ["cmd"],
    ["main.cpp"],
]
RANK = {unit: rank for rank, units in enumerate(LAYERS) for unit in units}


def unit_of(path: str) -> str:
    """The longest table entry that `path` (relative to src/) lies in."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in RANK:
            return candidate
    return ""


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        rel = file.relative_to(src).as_posix()
        unit = unit_of(rel)
        if not unit:
            problems.append(f"{rel}: folder has no layer (add it to scripts/check-layers.py)")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            target = unit_of(m.group(1))
            if not target:
                continue  # a header next to the file, or generated
            if target != unit and RANK[target] >= RANK[unit]:
                problems.append(f"{rel}:{number}: {unit} (layer {RANK[unit]}) includes {m.group(1)} "
                                f"from {target} (layer {RANK[target]})")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
