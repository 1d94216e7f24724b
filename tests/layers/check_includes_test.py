#!/usr/bin/env python3
"""The include check on a small git tree of its own: a missing include in a file changed since the base fails,
even where its batch's neighbour includes what it needs; files left alone since the base are not compiled again;
and the base moves only from a tree whose sources are all committed."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_includes.py")
COMPILER = shutil.which("g++") or shutil.which("c++")


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, text=True)


class Tree:
    def __init__(self, root):
        self.root = root
        self.build = os.path.join(root, "build")
        os.makedirs(os.path.join(root, "app"))
        os.makedirs(os.path.join(root, ".ci"))
        os.makedirs(os.path.join(self.build, "Unity"))
        run("git", "init", "-q", cwd=root)
        run("git", "config", "user.email", "t@t", cwd=root)
        run("git", "config", "user.name", "t", cwd=root)
        with open(os.path.join(root, ".gitignore"), "w") as f:
            f.write("/build/\n")

    def write(self, rel, text):
        with open(os.path.join(self.root, rel), "w") as f:
            f.write(text)

    def commit(self, message):
        run("git", "add", "-A", cwd=self.root)
        run("git", "commit", "-q", "-m", message, cwd=self.root)
        return run("git", "rev-parse", "HEAD", cwd=self.root).stdout.strip()

    def batch(self, sources):
        """One batch over the sources, as the unity build makes it, and its compile command."""
        unity = os.path.join(self.build, "Unity", "unity_0_cxx.cxx")
        with open(unity, "w") as f:
            f.write("".join(f'#include "{os.path.join(self.root, s)}"\n' for s in sources))
        command = [COMPILER, "-std=c++20", "-I" + self.root, "-c", unity, "-o", unity + ".o"]
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": self.build, "file": unity, "arguments": command}], f)

    def check(self, *args):
        return run(sys.executable, SCRIPT, *args, "--root", self.root, cwd=self.root)


class IncludeCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = Tree(self.tmp.name)
        t = self.tree
        # An old file that leans on its neighbour's include: before the base, so not compiled again.
        t.write("app/old.cpp", "std::string old() { return {}; }\n")
        t.write("app/first.cpp", "#include <string>\n")
        self.base = t.commit("old")
        t.write(".ci/include-check-base", self.base + "\n# the base\n")
        t.commit("base")

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_new_file_without_its_include_fails_where_its_batch_compiles(self):
        t = self.tree
        t.write("app/new.cpp", "#include <vector>\nstd::vector<std::string> names() { return {}; }\n")
        t.write("app/fine.cpp", "#include <string>\nstd::string fine() { return {}; }\n")
        t.commit("new")
        t.batch(["app/first.cpp", "app/old.cpp", "app/new.cpp", "app/fine.cpp"])
        r = t.check(t.build)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("app/new.cpp does not compile on its own", r.stdout)
        self.assertNotIn("app/old.cpp", r.stdout)
        self.assertIn("1 of 2 files compile on their own, 1 do not", r.stdout)

    def test_the_base_moves_only_from_a_tree_whose_sources_are_committed(self):
        t = self.tree
        t.write("app/fine.cpp", "#include <string>\n")
        head = t.commit("fine")
        t.write("app/draft.cpp", "int draft;\n")
        r = t.check("--mark")
        self.assertIn("the base stays", r.stdout)
        with open(os.path.join(t.root, ".ci/include-check-base")) as f:
            self.assertEqual(f.read().split()[0], self.base)
        os.remove(os.path.join(t.root, "app/draft.cpp"))
        r = t.check("--mark")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(t.root, ".ci/include-check-base")) as f:
            text = f.read()
        self.assertEqual(text.split()[0], head)
        self.assertIn("# the base", text)
        # From the moved base, nothing is compiled.
        t.commit("moved")
        t.batch(["app/first.cpp", "app/old.cpp", "app/fine.cpp"])
        r = t.check(t.build)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("0 of 0 files", r.stdout)


if __name__ == "__main__":
    unittest.main()
