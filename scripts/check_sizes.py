#!/usr/bin/env python3
"""Fails on a source (.cpp) over LIMIT lines under the folders of the client and its programs, but for the
exceptions listed below, each with its reason. Tests are not held to it. Lines are counted as `wc -l` counts
them. An exception that names a file no longer over the limit, or none, is a finding too, so that the list
stays short."""

import os
import sys

LIMIT = 600
# The folders held to the limit, relative to the repository.
FOLDERS = ("app", "helper", "libs", "tools", "script_runner")
# Folders inside them that are not the project's own sources.
SKIPPED = ("build",)
# path relative to the repository -> why it stays whole
EXCEPTIONS = {}


def line_count(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def check(root, exceptions=None, limit=LIMIT, folders=FOLDERS):
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    findings = []
    seen = set()
    for folder in folders:
        top = os.path.join(root, folder)
        for here, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                rel = os.path.relpath(os.path.join(here, name), root).replace(os.sep, "/")
                lines = line_count(os.path.join(here, name))
                if lines <= limit:
                    continue
                seen.add(rel)
                reason = exceptions.get(rel)
                if reason is None:
                    findings.append(f"{rel}: {lines} lines, over {limit}: split it by what its parts do")
                elif not reason.strip():
                    findings.append(f"{rel}: {lines} lines, over {limit}: its exception gives no reason")
    for rel in sorted(set(exceptions) - seen):
        findings.append(f"{rel}: listed as an exception but not a source over {limit} lines: take it off the list")
    return findings


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    findings = check(root)
    for line in findings:
        print(line)
    if findings:
        print(f"check_sizes: {len(findings)} finding(s)")
        return 1
    print(f"check_sizes: no source over {LIMIT} lines under {', '.join(FOLDERS)} but the listed exceptions "
          f"({len(EXCEPTIONS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
