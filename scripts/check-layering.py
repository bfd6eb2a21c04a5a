#!/usr/bin/env python3
"""Lists the folder-to-folder include edges of the product sources and fails
on every edge that points up the layering.

The product folders, from the top down (a folder may include only folders on
a lower line; folders on the same line may not include each other):

    server                                class factory, registration, exports
    docobject                             OLE object, activation, automation, the two factories
    viewer  engines/tif  engines/zelf  engines/pdf
    dialogs                               seal dialogs, progress window
    seals                                 seal records, packages, signing, PDF seal storage, digests
    engines/image                         raster images and codecs
    model                                 engine interface, byte streams, document-type table
    platform                              text and platform helpers, resource strings, custom draw
    resources                             resource ids (headers only)

The format engines sit above seals/: the ZELF engine checks its passwords with
the digest variants of seals/, and seals/ decodes seal images with
engines/image.  The engines and the viewer are siblings: they meet only
through model/ (the engine interface), and docobject/ creates both through
its factories.

Everything else (tools, host, tests, bench, fuzz, testing) is a user on top:
it may include any product folder, and no product folder may include it.

A second check: a header is implemented in its own folder.  A .cpp that
includes a header of its own base name from another folder defines that
folder's declarations from elsewhere, which closes a circle at link time even
when every include points down.

Usage: check-layering.py [--edges] [SOURCE_DIR]
  --edges   print every folder edge with its count before the verdict
Exit status 0 when the layering holds, 1 on a violation, 2 on a usage error.
"""

import os
import re
import sys

LAYERS = [
    ["server"],
    ["docobject"],
    ["viewer", "engines/tif", "engines/zelf", "engines/pdf"],
    ["dialogs"],
    ["seals"],
    ["engines/image"],
    ["model"],
    ["platform"],
    ["resources"],
]
USERS = ["tools", "host", "tests", "bench", "fuzz", "testing"]
SUFFIXES = (".cpp", ".h", ".c", ".rc", ".idl")
# Quoted and bracketed includes alike: the source root is on the include
# path, so <server/X.h> reaches the same file as "server/X.h".
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)

RANK = {folder: len(LAYERS) - i for i, line in enumerate(LAYERS) for folder in line}


def folder_of(rel):
    """The product or user folder a repository-relative path belongs to."""
    parts = rel.split("/")
    if parts[0] == "engines" and len(parts) > 2:
        return "engines/" + parts[1]
    if parts[0] in RANK or parts[0] in USERS:
        return parts[0]
    return None


def resolve(root, including, name):
    """The repository-relative path an include names, or None (system or
    generated header)."""
    here = os.path.dirname(including)
    for base in (here, ""):
        rel = os.path.normpath(os.path.join(base, name))
        if not rel.startswith("..") and os.path.isfile(os.path.join(root, rel)):
            return rel.replace(os.sep, "/")
    return None


def scan(root):
    """Yields (file, included file) for every include that names a file of
    the tree (relative to the including file or to the root)."""
    for top in sorted({f.split("/")[0] for f in RANK} | set(USERS)):
        start = os.path.join(root, top)
        if not os.path.isdir(start):
            continue
        for dirpath, dirnames, filenames in os.walk(start):
            dirnames.sort()
            for fn in sorted(filenames):
                if not fn.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, fn)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for name in INCLUDE.findall(text):
                    target = resolve(root, rel, name)
                    if target:
                        yield rel, target


def allowed(src, dst):
    if src == dst or src in USERS:
        return True
    if dst in USERS:
        return False
    return RANK[dst] < RANK[src]


def main(argv):
    show_edges = False
    root = None
    for arg in argv[1:]:
        if arg == "--edges":
            show_edges = True
        elif arg.startswith("-"):
            print(__doc__.split("\n\n")[-2], file=sys.stderr)
            return 2
        elif root is None:
            root = arg
        else:
            return 2
    root = os.path.abspath(root or os.path.join(os.path.dirname(__file__), ".."))
    if not os.path.isdir(os.path.join(root, "model")):
        print("check-layering: %s is not the source tree" % root, file=sys.stderr)
        return 2

    edges = {}
    bad = []
    for rel, target in scan(root):
        src, dst = folder_of(rel), folder_of(target)
        if src is None or dst is None:
            continue
        if src != dst:
            edges.setdefault((src, dst), []).append((rel, target))
        if not allowed(src, dst):
            bad.append("%s -> %s: %s includes %s" % (src, dst, rel, target))
        base = os.path.splitext(os.path.basename(rel))[0]
        if (rel.endswith(".cpp") and src != dst and src not in USERS
                and os.path.splitext(os.path.basename(target))[0] == base):
            bad.append("%s implements %s, a header of %s" % (rel, target, dst))

    if show_edges:
        for (src, dst), files in sorted(edges.items()):
            mark = "" if allowed(src, dst) else "   <-- points up"
            print("%-14s -> %-14s %3d%s" % (src, dst, len(files), mark))
    for line in bad:
        print("layering: " + line)
    if bad:
        print("layering: %d violation(s)" % len(bad))
        return 1
    print("layering: %d folder edges, all pointing down" % len(edges))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
