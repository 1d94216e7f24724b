#!/usr/bin/env python3
"""Reads one ctest JUnit file and prints each test process that failed and each GoogleTest case that failed or
skipped, with the output that names it. Exits 1 when there is any.
With --summary and the JUnit files of several runs: each of those with the count of the runs it was in."""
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


def findings(root):
    """Each finding of one run: ((process, case, verdict, where it stopped), output); case is None for a
    process that failed outside its failed cases."""
    found = []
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
            # (a leak at exit), a stop before the first case.
            during = f": in {', '.join(unfinished)}" if unfinished else ""
            found.append(((name, None, "FAILED", during), "\n".join(out.splitlines()[-40:])))
        for gcase, verdict in verdicts.items():
            found.append(((name, gcase, verdict, ""), excerpt(out, gcase)))
    return found


def read(path):
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"load_report: cannot read {path}: {e}")
        return None


def main(path):
    root = read(path)
    if root is None:
        return 1
    found = findings(root)
    for (name, gcase, verdict, during), text in found:
        if gcase is None:
            print(f"FAILED  {name} (the process{during})")
        else:
            print(f"{verdict:7} {name}: {gcase}")
        print("    " + "\n    ".join(text.splitlines()))
    tests = sum(1 for _ in root.iter("testcase"))
    print(f"load_report: {tests} test processes, {len(found)} findings")
    return 1 if found else 0


def summary(paths):
    """In how many of the runs each case failed or skipped, and each process failed outside a case."""
    counts = {}
    unread = 0
    for path in paths:
        root = read(path)
        if root is None:
            unread += 1
            continue
        # A process that crashed in a different case each run is still the one process.
        for what in {(name, gcase, verdict) for (name, gcase, verdict, _), _ in findings(root)}:
            counts[what] = counts.get(what, 0) + 1
    runs = len(paths)
    print(f"load_report: over {runs} runs, {len(counts)} findings" + (f" ({unread} of them unread)" if unread else ""))
    for (name, gcase, verdict), n in sorted(counts.items(), key=lambda item: (-item[1], item[0][0], item[0][1] or "")):
        what = "(the process)" if gcase is None else gcase + (" (skipped)" if verdict == "SKIPPED" else "")
        print(f"{n}/{runs} {name} {what}")
    return 1 if counts or unread else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--summary"]:
        sys.exit(summary(sys.argv[2:]))
    sys.exit(main(sys.argv[1]))
