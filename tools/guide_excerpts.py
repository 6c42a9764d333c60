#!/usr/bin/env python3
"""Keeps the code excerpts of docs/host-guide.md equal to the sample host.

In the guide, a line `<!-- sample: NAME -->` followed by a ```c block quotes
the region of host/sample/sample_host.c between `/* [guide:NAME] */` and
`/* [/guide:NAME] */`, with its common indentation removed.
  guide_excerpts.py ROOT          fails when an excerpt differs or is missing
  guide_excerpts.py ROOT --write  rewrites the excerpts from the sample"""
import re
import sys
import textwrap

MARK = re.compile(r"<!-- sample: ([\w-]+) -->\n```c\n(.*?)```\n", re.S)


def regions(source):
    found = {}
    for m in re.finditer(r"/\* \[guide:([\w-]+)\] \*/\n(.*?)^[ \t]*/\* \[/guide:\1\] \*/",
                         source, re.S | re.M):
        found[m.group(1)] = textwrap.dedent(m.group(2))
    return found


def main():
    root = sys.argv[1]
    write = "--write" in sys.argv[2:]
    guide_path = f"{root}/docs/host-guide.md"
    guide = open(guide_path, encoding="utf-8").read()
    code = regions(open(f"{root}/host/sample/sample_host.c", encoding="utf-8").read())
    problems, quoted = [], set()

    def excerpt(m):
        name = m.group(1)
        quoted.add(name)
        if name not in code:
            problems.append(f"{name}: no such region in the sample host")
            return m.group(0)
        if m.group(2) != code[name]:
            problems.append(f"{name}: the guide's excerpt differs from the sample host")
        return f"<!-- sample: {name} -->\n```c\n{code[name]}```\n"

    updated = MARK.sub(excerpt, guide)
    problems += [f"{name}: region not quoted in the guide" for name in sorted(code.keys() - quoted)]
    if write:
        open(guide_path, "w", encoding="utf-8").write(updated)
        problems = [p for p in problems if "differs" not in p]
    print(f"{len(quoted)} excerpts, {len(code)} regions")
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
