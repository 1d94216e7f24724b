#!/usr/bin/env python3
"""Reads one ctest JUnit file and prints each test process that failed and each GoogleTest case that failed or
skipped, with the output that names it. Exits 1 when there is any."""
import re
import sys
import xml.etree.ElementTree as ET

CASE = re.compile(r"^\[\s+(FAILED|SKIPPED)\s+\] (\S+\.\S+?)(?: \(\d+ ms\))?$", re.M)
STARTED = re.compile(r"^\[ RUN      \] (\S+)$", re.M)
ENDED = re.compile(r"^\[\s+(?:OK|FAILED|SKIPPED)\s+\] (\S+)", re.M)
SANITIZER = re.compile(r"ERROR: \w+Sanitizer|runtime error:")


def excerpt(text, name, lines=40):
    """The lines of the case's run: from its RUN line to its verdict, else the output's tail."""
    start = text.find(f"[ RUN      ] {name}")
    if start < 0:
        return "\n".join(text.splitlines()[-lines:])
    end = text.find("\n[", text.find("\n", start) + 1)
    while end >= 0 and not re.match(r"\[\s+(OK|FAILED|SKIPPED)\s+\]", text[end + 1:end + 14]):
        end = text.find("\n[", end + 1)
    block = text[start:] if end < 0 else text[start:text.find("\n", end + 1)]
    return "\n".join(block.splitlines()[-lines:])


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"load_report: cannot read {path}: {e}")
        return 1
    found = 0
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        out = "".join(t.text or "" for t in case.iter("system-out"))
        failed = case.get("status") == "fail" or case.find("failure") is not None
        verdicts = {}
        for verdict, gcase in CASE.findall(out):
            verdicts.setdefault(gcase, verdict)
        if not failed and not verdicts:
            continue
        unfinished = sorted(set(STARTED.findall(out)) - set(ENDED.findall(out)))
        if failed and (not any(v == "FAILED" for v in verdicts.values()) or unfinished or SANITIZER.search(out)):
            # The process failed outside its failed cases: a crash or a time-out in a case, a sanitizer report
            # (a leak at exit).
            found += 1
            during = f": in {', '.join(unfinished)}" if unfinished else ""
            print(f"FAILED  {name} (the process{during})")
            print("    " + "\n    ".join(out.splitlines()[-40:]))
        for gcase, verdict in verdicts.items():
            found += 1
            print(f"{verdict:7} {name}: {gcase}")
            print("    " + "\n    ".join(excerpt(out, gcase).splitlines()))
    tests = sum(1 for _ in root.iter("testcase"))
    print(f"load_report: {tests} test processes, {found} findings")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
