#!/usr/bin/env python3
"""The size check on small trees: a source over the limit fails, tests and headers are not held to it, and the
list of exceptions takes only sources over the limit, each with its reason."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_sizes  # noqa: E402


def lines(n):
    return "".join(f"int x{i};\n" for i in range(n))


class CheckSizesTest(unittest.TestCase):
    def findings(self, files, exceptions=None):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            return check_sizes.check(root, exceptions or {}, limit=10)

    def test_sources_at_the_limit_pass(self):
        self.assertEqual(self.findings({"app/a.cpp": lines(10), "tools/t/b.cpp": lines(3)}), [])

    def test_an_oversized_source_fails_in_each_folder(self):
        for folder in check_sizes.FOLDERS:
            with self.subTest(folder):
                found = self.findings({f"{folder}/deep/big.cpp": lines(11)})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{folder}/deep/big.cpp: 11 lines, over 10", found[0])

    def test_tests_headers_and_the_build_tree_are_not_held(self):
        self.assertEqual(self.findings({"tests/gui/big_test.cpp": lines(50), "app/big.h": lines(50),
                                        "app/build/debug/generated.cpp": lines(50)}), [])

    def test_a_line_without_its_break_is_not_counted(self):
        # wc -l counts line breaks.
        self.assertEqual(self.findings({"app/a.cpp": lines(10) + "int last;"}), [])

    def test_exceptions(self):
        big = {"app/big.cpp": lines(20)}
        self.assertEqual(self.findings(big, {"app/big.cpp": "generated from the catalogue"}), [])
        cases = [
            ("without a reason", big, {"app/big.cpp": " "}, "its exception gives no reason"),
            ("of a source no longer over", {"app/big.cpp": lines(5)}, {"app/big.cpp": "once large"},
             "take it off the list"),
            ("of a source that is gone", {}, {"app/gone.cpp": "once large"}, "take it off the list"),
        ]
        for what, files, exceptions, expected in cases:
            with self.subTest(what):
                found = self.findings(files, exceptions)
                self.assertTrue(any(expected in line for line in found), found)


if __name__ == "__main__":
    unittest.main()
