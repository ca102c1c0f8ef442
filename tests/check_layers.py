#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a source file includes a header of a layer above its own.

The library's folders under kelvane/ are layers; each may include from itself
and from the layers listed for it, never upward or sideways. The tool (app/)
stands on all of them. Run from anywhere: python3 tests/check_layers.py [ROOT]
"""
import pathlib
import re
import sys

ALLOWED = {
    "util": {"util"},
    "codec": {"util", "codec"},
    "master": {"util", "master"},
    "framing": {"util", "codec", "master", "framing"},
    "ip": {"util", "codec", "master", "framing", "ip"},
    "serial": {"util", "codec", "master", "framing", "serial"},
    "flat": {"util", "master", "ip", "serial", "flat"},
    "app": {"util", "master", "ip", "serial", "flat", "app"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](?:kelvane/)?(\w+)/[\w./]+[>"]')


def layer_of(root, path):
    parts = path.relative_to(root).parts
    if parts[0] == "kelvane":
        return parts[1]
    return parts[0]


def violations(root):
    sources = list((root / "kelvane").glob("*/*")) + list((root / "app").glob("*"))
    for path in sorted(sources):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        layer = layer_of(root, path)
        if layer not in ALLOWED:
            yield f"{path.relative_to(root)}: folder '{layer}' is not a known layer"
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) in ALLOWED and match.group(1) not in ALLOWED[layer]:
                yield f"{path.relative_to(root)}:{number}: {layer} must not include {match.group(1)}: {line.strip()}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    found = list(violations(root))
    for finding in found:
        print(finding)
    print(f"layers: {len(found)} include(s) against the layer order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
