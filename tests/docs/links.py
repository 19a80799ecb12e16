#!/usr/bin/env python3
"""Every relative link of the README and of docs/ names a file of the repository,
and every #fragment names a heading of the document it points into."""
import glob
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."


def anchors(path):
    # GitHub's rule: lower case, punctuation but - and _ dropped, spaces to -.
    found = set()
    in_code = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and (m := re.match(r"#+ (.*)", line)):
            found.add(re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-"))
    return found


docs = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "**", "*.md"), recursive=True))
broken = []
for doc in docs:
    text = open(doc, encoding="utf-8").read()
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, fragment = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
        if not os.path.exists(full):
            broken.append(f"{os.path.relpath(doc, root)}: {target}: no such file")
        elif fragment and full.endswith(".md") and fragment not in anchors(full):
            broken.append(f"{os.path.relpath(doc, root)}: {target}: no such heading")
for line in broken:
    print(line)
print(f"{len(docs)} documents, {len(broken)} broken links")
sys.exit(1 if broken else 0)
