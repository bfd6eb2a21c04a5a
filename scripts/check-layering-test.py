#!/usr/bin/env python3
"""Runs check-layering.py over small trees made here, each with one include
of the kind the check must refuse or let pass, and fails when the verdict
differs.  Usage: check-layering-test.py [PATH_TO_CHECK_LAYERING]"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "check-layering.py")

# Every tree holds these leaf headers, then the case's one file.
BASE = {
    "server/Table.h": "",
    "model/Factories.h": "",
    "engines/pdf/PdfThing.h": "",
    "platform/Text.h": "",
    "tests/support/Helper.h": "",
}

# (what, file, text, expected exit status)
CASES = [
    ("an include that points down", "model/Stream.cpp", '#include "platform/Text.h"\n', 0),
    ("an include in a comment line", "model/Stream.cpp", '// #include "server/Table.h"\n', 0),
    ("a user including a product header", "tests/model/Stream_test.cpp", '#include "server/Table.h"\n', 0),
    ("a quoted include that points up", "model/Stream.cpp", '#include "server/Table.h"\n', 1),
    ("a bracketed include that points up", "model/Stream.cpp", "#include <server/Table.h>\n", 1),
    ("a relative include that points up", "model/Stream.cpp", '#include "../server/Table.h"\n', 1),
    ("an indented directive that points up", "model/Stream.cpp", '  #  include "server/Table.h"\n', 1),
    ("a sideways include between siblings", "viewer/Pane.cpp", '#include "engines/pdf/PdfThing.h"\n', 1),
    ("a product file including a test helper", "seals/Seal.cpp", '#include "tests/support/Helper.h"\n', 1),
    ("a header defined in the folder above", "server/Factories.cpp", '#include "model/Factories.h"\n', 1),
]


def run_case(path, text):
    with tempfile.TemporaryDirectory() as root:
        for rel, body in list(BASE.items()) + [(path, text)]:
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(body)
        done = subprocess.run([sys.executable, CHECK, root], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    for what, path, text, expected in CASES:
        status, output = run_case(path, text)
        verdict = "ok" if status == expected else "WRONG"
        print("%-5s %s: exit %d (expected %d)" % (verdict, what, status, expected))
        if status != expected:
            failures += 1
            print("      " + output.strip().replace("\n", "\n      "))
    print("%d of %d cases wrong" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
