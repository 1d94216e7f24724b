#!/usr/bin/env python3
"""Compiles each changed source and header on its own, so that a missing include fails here too.

The sanitized build compiles its sources in batches, where a file may lean on what a neighbour in its batch
includes; the builds without batches (optimised, benchmarks, the run and footprint commands) then fail. This
check takes each source's own compile command from the batched build's compile_commands.json (the command of
the batch that holds it) and runs it on the file alone with -fsyntax-only; a header is compiled as a file that
only includes it, with the command of a source beside it.

  check_includes.py BUILD_DIR               the files changed since the commit in .ci/include-check-base
  check_includes.py BUILD_DIR --base REV    the files changed since REV (working tree included)
  check_includes.py BUILD_DIR --all         every source and header
  check_includes.py --mark                  moves the base to HEAD: for a tree whose every source compiled alone

The base follows the landings, so that a run checks what changed since the last landing, not since a day someone
remembered: `scripts/test.sh --optimised` (which every landing runs, and which compiles every source and
benchmark without batches) calls --mark when its build passed on a tree with no uncommitted sources, and the
landing commits the moved file.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE_FILE = ".ci/include-check-base"
FOLDERS = ("app/", "libs/", "helper/", "guard/", "script_runner/", "web_page/", "tools/", "tests/", "bench/")
SOURCE = (".cpp", ".cc")
HEADER = (".h", ".hpp")


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True, check=True).stdout


def changed_files(base):
    try:
        git("rev-parse", "--verify", "--quiet", base + "^{commit}")
    except subprocess.CalledProcessError:
        # A shallow clone may lack the base: check what the last commits touched instead.
        print(f"check_includes: {base} is not in this clone's history; checking the last 30 commits", file=sys.stderr)
        commits = git("rev-list", "--max-count=31", "HEAD").split()
        base = commits[-1]
    names = git("diff", "--name-only", "--diff-filter=AMR", base).split("\n")
    names += git("ls-files", "--others", "--exclude-standard").split("\n")
    return sorted({n for n in names if n})


def all_files():
    return [n for n in git("ls-files").split("\n") if n]


def own_commands(build):
    """Maps each source (absolute path) to (directory, argument list) of the command that compiles it."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    commands = {}
    include = re.compile(r'^#include "(.+)"$')
    for e in entries:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        source = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if "/Unity/unity_" in source:
            with open(source) as f:
                held = [m.group(1) for m in map(include.match, f.read().split("\n")) if m]
        else:
            held = [source]
        for h in held:
            commands.setdefault(os.path.normpath(h), (e["directory"], args, source))
    return commands


def alone(args, batch):
    """The batch's command, made to check one input given after it."""
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or os.path.normpath(a) == batch or a.endswith(batch):
            continue
        out.append(a)
    return out + ["-fsyntax-only"]


_texts = {}


def text_of(source):
    if source not in _texts:
        with open(source, errors="replace") as f:
            _texts[source] = f.read()
    return _texts[source]


def includer(path, commands):
    """A compiled source that includes the header, nearest folder first: a folder of test helpers may serve
    programs whose include paths differ, and only a source that uses the header is sure to have its paths."""
    name = os.path.basename(path)
    pattern = re.compile(r'^\s*#\s*include\s+"([^"]*' + re.escape(name) + r')"', re.M)
    folder = os.path.dirname(path)
    found = []
    for source in commands:
        if not source.endswith(SOURCE) or not os.path.isfile(source):
            continue
        for m in pattern.finditer(text_of(source)):
                got = m.group(1)
                if os.path.basename(got) == name and (path.endswith("/" + got) or
                                                      os.path.normpath(os.path.join(os.path.dirname(source), got)) == path):
                    found.append(source)
                    break
    if not found:
        return None
    return min(found, key=lambda s: (os.path.relpath(s, folder).count(".."), s))


def neighbour(path, commands, by_folder):
    """A command for a header: that of its own source, else of a source that includes it, else of a source in its
    folder (a folder may hold several layers, whose include paths differ), or the nearest folder above that has one."""
    own = os.path.splitext(path)[0] + ".cpp"
    if own in commands:
        return commands[own]
    user = includer(path, commands)
    if user:
        return commands[user]
    folder = os.path.dirname(path)
    while folder.startswith(ROOT) and folder != ROOT:
        if folder in by_folder:
            return commands[by_folder[folder]]
        folder = os.path.dirname(folder)
    return None


def check(path, commands, by_folder):
    rel = os.path.relpath(path, ROOT)
    if path.endswith(SOURCE):
        found = commands.get(path)
        if not found:
            return rel, None, "not compiled in this configuration"
        directory, args, batch = found
        cmd, stdin = alone(args, batch) + [path], None
    else:
        through = re.search(r'^#error "include ([^"]+)"', text_of(path), re.M)
        if through:
            return rel, None, f"included only through {through.group(1)}"
        found = neighbour(path, commands, by_folder)
        if not found:
            return rel, None, "no source beside it is compiled in this configuration"
        directory, args, batch = found
        cmd, stdin = alone(args, batch) + ["-x", "c++", "-"], f'#include "{path}"\n'
    r = subprocess.run(cmd, cwd=directory, input=stdin, capture_output=True, text=True)
    if r.returncode == 0:
        return rel, True, ""
    return rel, False, "\n".join(r.stderr.strip().split("\n")[:12])


def default_jobs():
    """The processors, but no more compiles than the free memory holds: a sanitized one takes up to about 2 GB."""
    jobs = os.cpu_count() or 2
    try:
        with open("/proc/meminfo") as f:
            free_kb = next(int(line.split()[1]) for line in f if line.startswith("MemAvailable:"))
        jobs = min(jobs, max(1, free_kb // 2_000_000))
    except (OSError, StopIteration, ValueError):
        pass
    return jobs


def mark():
    """Moves the base to HEAD when nothing under the checked folders differs from it."""
    dirty = [line[3:] for line in git("status", "--porcelain", "--untracked-files=all").split("\n")
             if line[3:].startswith(FOLDERS) and line[3:].endswith(SOURCE + HEADER)]
    if dirty:
        print(f"check_includes: the base stays: {len(dirty)} source files differ from HEAD ({dirty[0]}, ...)")
        return 0
    head = git("rev-parse", "HEAD").strip()
    path = os.path.join(ROOT, BASE_FILE)
    with open(path) as f:
        lines = f.read().split("\n")
    if lines[0].strip() == head:
        return 0
    lines[0] = head
    with open(path, "w") as f:
        f.write("\n".join(lines))
    print(f"check_includes: the base moved to {head[:12]}; commit {BASE_FILE} with this landing")
    return 0


def main():
    global ROOT
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--base")
    g.add_argument("--all", action="store_true")
    g.add_argument("--mark", action="store_true")
    p.add_argument("--jobs", type=int, default=default_jobs())
    p.add_argument("--root", help=argparse.SUPPRESS)  # a tree of the check's own cases
    o = p.parse_args()
    if o.root:
        ROOT = os.path.abspath(o.root)
    if o.mark:
        return mark()
    if not o.build:
        p.error("the build directory is needed")

    if o.all:
        names = all_files()
    else:
        base = o.base
        if not base:
            with open(os.path.join(ROOT, BASE_FILE)) as f:
                base = f.read().split()[0]
        names = changed_files(base)
    paths = [os.path.join(ROOT, n) for n in names
             if n.startswith(FOLDERS) and n.endswith(SOURCE + HEADER) and os.path.isfile(os.path.join(ROOT, n))
             and "/fuzz/corpus/" not in n]
    commands = own_commands(o.build)
    by_folder = {}
    for source in sorted(commands):
        by_folder.setdefault(os.path.dirname(source), source)
    failed, skipped, passed = [], [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, o.jobs)) as pool:
        for rel, ok, text in pool.map(lambda x: check(x, commands, by_folder), paths):
            if ok:
                passed += 1
            elif ok is None:
                skipped.append((rel, text))
            else:
                failed.append((rel, text))
    for rel, text in skipped:
        print(f"check_includes: skipped {rel}: {text}")
    for rel, text in failed:
        print(f"check_includes: {rel} does not compile on its own:\n{text}\n")
    print(f"check_includes: {passed} of {len(paths)} files compile on their own, {len(failed)} do not, "
          f"{len(skipped)} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
