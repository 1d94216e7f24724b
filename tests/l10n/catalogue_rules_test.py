#!/usr/bin/env python3
"""The catalogue generator's key-set rules, on catalogues made from the real English one.

  catalogue_rules_test.py <app/l10n directory>
"""
import copy
import json
import os
import shutil
import sys
import tempfile
import unittest

L10N_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../app/l10n")
sys.dont_write_bytecode = True
sys.path.insert(0, L10N_DIR)
import generate_l10n as gen  # noqa: E402

INTL = os.path.join(L10N_DIR, "intl")
with open(os.path.join(INTL, "messages_en.json"), encoding="utf-8") as f:
    ENGLISH = json.load(f)
with open(os.path.join(INTL, "key_set.json"), encoding="utf-8") as f:
    ABSENT = set(json.load(f)["absentFromPartial"])


def translated(locale, drop=(), change=None):
    messages = {k: copy.deepcopy(v) for k, v in ENGLISH["messages"].items() if k not in drop}
    for v in messages.values():
        if isinstance(v, dict):
            v.pop("args", None)
    messages.update(change or {})
    return {"localeName": locale, "messages": messages}


def reordered(doc):
    """The same catalogue with its first two entries swapped."""
    items = list(doc["messages"].items())
    items[0], items[1] = items[1], items[0]
    return {"localeName": doc["localeName"], "messages": dict(items)}


class CatalogueRules(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        for name in ("messages_en.json", "key_set.json"):
            shutil.copy(os.path.join(INTL, name), self.dir)
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, file_locale, doc):
        with open(os.path.join(self.dir, "messages_%s.json" % file_locale), "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)

    def check(self):
        _, shapes, _ = gen.read_english(self.dir)
        return gen.check_translations(self.dir, shapes)

    def assertRejected(self, fragment):
        with self.assertRaises(gen.CatalogueError) as caught:
            self.check()
        self.assertIn(fragment, str(caught.exception))

    def test_full_and_partial_key_sets_pass(self):
        self.write("zh_CN", translated("zh_CN"))
        self.write("ja", translated("ja", drop=ABSENT))
        self.write("ru", translated("ru", drop=ABSENT, change={
            "minutesAgo": {"plural": {"one": [0, " a"], "few": [0, " b"], "many": [0, " c"], "other": [0, " d"]}}}))
        self.assertEqual(self.check(), ["ja", "ru", "zh_CN"])

    def test_key_set_faults_are_rejected(self):
        cases = [
            ("ja", translated("ja", drop=ABSENT - {"ztTourSkip"}), "must not hold: ztTourSkip"),
            ("zh_Hant", translated("zh_Hant", drop={"about"}), "lacks key about"),
            ("ru", translated("ru"), "must not hold"),
            ("zh_CN", translated("zh_CN", change={"about": {"pieces": ["x"]}}), "is a plain text in English"),
            ("zh_CN", translated("zh_CN", change={"deleteTip": "plain"}), "is a message function in English"),
            ("zh_CN", translated("zh_CN", change={"deleteTip": {"pieces": ["no argument"]}}), "not every argument"),
            ("zh_CN", translated("zh_CN", change={"ztTourStepOf": {"pieces": [0, 1, 2]}}),
             "argument [3] out of range: the English message takes 2"),
            ("zh_CN", translated("zh_CN", change={"ztTourStepOf": {
                "args": [{"name": "total", "type": "integer"}, {"name": "step", "type": "integer"}],
                "pieces": [0, 1]}}), "arguments differ from the English ones"),
            ("zh_Hant", reordered(translated("zh_Hant")), "entries out of order: accessControl stands before about"),
            ("zh_CN", translated("zh_CN", change={"ztTourStepOf": {"args": [{"name": "step", "type": "integer"}],
                                                                  "pieces": [0]}}), "English takes 2"),
            ("zh_CN", translated("zh_Hant"), "localeName must be 'zh_CN'"),
            ("de", translated("de"), "not one of the catalogues"),
        ]
        for locale, doc, fragment in cases:
            with self.subTest(fragment):
                for name in os.listdir(self.dir):
                    if name not in ("messages_en.json", "key_set.json"):
                        os.remove(os.path.join(self.dir, name))
                self.write(locale, doc)
                self.assertRejected(fragment)

    def test_a_key_written_twice_is_rejected(self):
        text = json.dumps(translated("zh_CN"), ensure_ascii=False)
        with open(os.path.join(self.dir, "messages_zh_CN.json"), "w", encoding="utf-8") as f:
            f.write(text.replace('"about": ', '"about": "x", "about": ', 1))
        self.assertRejected("key 'about' stands twice")

    def test_english_entries_out_of_order_are_rejected(self):
        with open(os.path.join(self.dir, "messages_en.json"), "w", encoding="utf-8") as f:
            json.dump(dict(ENGLISH, messages=reordered(ENGLISH)["messages"]), f, ensure_ascii=False)
        with self.assertRaises(gen.CatalogueError) as caught:
            gen.read_english(self.dir)
        self.assertIn("entries out of order", str(caught.exception))

    def test_the_catalogues_of_this_build_pass(self):
        _, shapes, _ = gen.read_english(INTL)
        checked = gen.check_translations(INTL, shapes)
        self.assertTrue({"zh_CN", "zh_Hant"} <= set(checked), checked)

    def test_accessor_members_follow_the_english_catalogue(self):
        header = os.path.join(self.dir, "out", "app_localizations.h")
        source = os.path.join(self.dir, "out", "members.cpp")
        doc, shapes, without = gen.read_english(self.dir)
        gen.generate(doc, shapes, without, os.path.join(L10N_DIR, "app_localizations.h.in"), header, source)
        with open(header, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("    QString delete_() const;\n", text)
        self.assertIn("    QString ztOnlineDevicesWith(qint64 count, qint64 limit) const;\n", text)
        self.assertIn("    QString ztFeedbackBodyWith(const QString& message, const QString& diagnostics) const;\n", text)
        self.assertNotIn(" en() const;", text)
        self.assertNotIn(" selectedCountTitle(", text)
        with open(source, encoding="utf-8") as f:
            self.assertEqual(f.read().count("QString AppLocalizations::"), 1193 - len(without))


if __name__ == "__main__":
    unittest.main()
