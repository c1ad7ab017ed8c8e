#!/usr/bin/env bash
# docs/ARCHITECTURE.md against the tree: the picture of the levels puts each
# folder it names at the level scripts/check_layers gives it, and the module
# map has a line for every folder that holds sources. Either drifts silently
# when a folder is added or the include order changes.
set -euo pipefail
: "${FOLIO_SOURCE_DIR:?}"
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
python3 - "$FOLIO_SOURCE_DIR" <<'PY'
import importlib.machinery
import importlib.util
import os
import re
import sys

root = sys.argv[1]
loader = importlib.machinery.SourceFileLoader("check_layers", os.path.join(root, "scripts", "check_layers"))
spec = importlib.util.spec_from_loader("check_layers", loader)
layers = importlib.util.module_from_spec(spec)
loader.exec_module(layers)
doc = open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8").read()
problems = []

# The picture: the first code block. A line that starts with a number opens
# that level; the folders named on it and on the lines after it sit there.
picture = doc.split("```", 2)[1]
shown, rank = set(), None
for line in picture.splitlines():
    m = re.match(r"\s*(\d+)\s", line)
    if m:
        rank = int(m.group(1))
    for folder in re.findall(r"\b(?:image|platform|job|app|tools)(?:/[a-z]+)*/?", line):
        folder = folder.rstrip("/")
        if folder in ("image", "platform", "app", "tools"):
            continue
        shown.add(folder)
        want = layers.level(folder + "/x.h")
        if want is None or rank is None or want[1] != rank:
            problems.append(f"the picture shows {folder} at level {rank}, "
                            f"scripts/check_layers at {want[1] if want else 'none'}")
for prefix, rank in layers.LEVELS:
    if prefix.endswith(".h") or prefix in ("platform", "app", "tools"):
        continue
    if prefix not in shown:
        problems.append(f"the picture leaves out {prefix} (level {rank})")

# The module map: every folder holding sources has its own line.
mapped = set(re.findall(r"^\| `([^`]+)/`", doc, re.M))
for top in ("image", "platform", "job", "app", "tools", "tests", "bench"):
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if d != "seeds")
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        if not any(f.endswith((".cpp", ".h", ".sh", ".bash", ".py")) for f in files):
            continue
        # tests/<folder>/ stands for each folder of tests directly under tests/.
        if rel.count("/") == 1 and rel.startswith("tests/") and rel not in ("tests/support", "tests/fuzz"):
            continue
        if rel not in mapped:
            problems.append(f"the module map has no line for {rel}/")

for p in problems:
    print("FAIL: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
