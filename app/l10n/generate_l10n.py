#!/usr/bin/env python3
"""Generates the AppLocalizations accessor from the English catalogue and checks every catalogue.

The English catalogue (intl/messages_en.json) is the one place where a key, its kind, its arguments and its
English text are written. From it this script writes:
  - the accessor header, from app_localizations.h.in, with one declaration per member;
  - the accessor source: the key table (ids in ascending code-unit order) and the member definitions.
Every other catalogue file in intl/ is checked against the English key set and the rules of key_set.json:
it holds exactly its locale's keys, in ascending code-unit order, each of the English kind, and a message
function uses only the arguments of the English one. Any fault stops the build.

  generate_l10n.py --intl DIR --template FILE --header OUT --source OUT
  generate_l10n.py --intl DIR --check-only
"""
import argparse
import json
import os
import re
import sys

CPP_KEYWORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
    class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
    decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
    goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private
    protected public register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid typename union
    unsigned using virtual void volatile wchar_t while xor xor_eq signals slots emit foreach forever""".split())

# Hand-written members of AppLocalizations; a generated member must not take one of these names.
RESERVED_MEMBERS = {"load", "currentLocaleName", "byKey", "text", "forHotAction", "forRestoreStrategy",
                    "forSchemeVariant", "forMode", "message"}

ARG_TYPES = {"integer": "qint64", "number": "qint64", "text": "const QString&", "error": "const QString&",
             "value": "const QString&"}
PLURAL_FORMS = ("zero", "one", "two", "few", "many", "other")
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class CatalogueError(Exception):
    pass


def unique_pairs(pairs):
    out = {}
    for key, value in pairs:
        if key in out:
            raise ValueError("key %r stands twice" % key)
        out[key] = value
    return out


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=unique_pairs)
    except (OSError, ValueError) as e:
        raise CatalogueError("%s: %s" % (path, e))


def code_units(key):
    return key.encode("utf-16-be")


def check_order(path, keys):
    """A catalogue lists its entries in ascending code-unit order of their keys."""
    for before, after in zip(keys, keys[1:]):
        if code_units(before) > code_units(after):
            raise CatalogueError("%s: entries out of order: %s stands before %s" % (path, before, after))


def check_pieces(where, pieces, arg_count, need_all):
    if not isinstance(pieces, list):
        raise CatalogueError("%s: pieces must be a list" % where)
    used = set()
    for p in pieces:
        if isinstance(p, bool) or not isinstance(p, (str, int)):
            raise CatalogueError("%s: a piece is a text or an argument index" % where)
        if isinstance(p, int):
            if not 0 <= p < arg_count:
                raise CatalogueError("%s: argument [%d] out of range: the English message takes %d"
                                     % (where, p + 1, arg_count))
            used.add(p)
    if need_all and used != set(range(arg_count)):
        raise CatalogueError("%s: not every argument is used" % where)


def entry_shape(where, value, english_args=None):
    """Returns (kind, argument count) of an entry: kind is 'plain' or 'function'. english_args are the
    arguments of the English entry of the key, when checking a translation."""
    arg_count = len(english_args) if english_args is not None else None
    if isinstance(value, str):
        return "plain", 0
    if not isinstance(value, dict):
        raise CatalogueError("%s: an entry is a text or an object" % where)
    args = value.get("args")
    if args is not None:
        if not isinstance(args, list) or not args:
            raise CatalogueError("%s: args must be a non-empty list" % where)
        for a in args:
            if not isinstance(a, dict) or not IDENT.match(str(a.get("name", ""))) or a.get("type") not in ARG_TYPES:
                raise CatalogueError("%s: an argument needs a name and a known type" % where)
        if english_args is not None and len(args) != len(english_args):
            raise CatalogueError("%s: takes %d arguments, English takes %d" % (where, len(args), len(english_args)))
        if english_args is not None and args != english_args:
            raise CatalogueError("%s: arguments differ from the English ones" % where)
        arg_count = len(args)
    if arg_count is None:
        raise CatalogueError("%s: a message function of the English catalogue lists its args" % where)
    if ("pieces" in value) == ("plural" in value):
        raise CatalogueError("%s: a message function has either pieces or plural forms" % where)
    if "pieces" in value:
        check_pieces(where, value["pieces"], arg_count, need_all=True)
    else:
        forms = value["plural"]
        if not isinstance(forms, dict) or "other" not in forms or set(forms) - set(PLURAL_FORMS):
            raise CatalogueError("%s: plural forms need 'other' and only known categories" % where)
        if arg_count != 1:
            raise CatalogueError("%s: a plural message takes one count" % where)
        for name, pieces in forms.items():
            check_pieces("%s (%s)" % (where, name), pieces, arg_count, need_all=False)
    return "function", arg_count


def read_english(intl):
    path = os.path.join(intl, "messages_en.json")
    doc = load_json(path)
    if doc.get("localeName") != "en":
        raise CatalogueError("%s: localeName must be 'en'" % path)
    messages = doc.get("messages")
    if not isinstance(messages, dict) or not messages:
        raise CatalogueError("%s: no messages" % path)
    check_order(path, list(messages))
    shapes = {}
    for key, value in messages.items():
        if not IDENT.match(key):
            raise CatalogueError("%s: key %r is not an identifier" % (path, key))
        kind, count = entry_shape("%s: %s" % (path, key), value)
        shapes[key] = (kind, count, value.get("args") if kind == "function" else None)
    without = doc.get("withoutMember", [])
    unknown = set(without) - set(messages)
    if unknown:
        raise CatalogueError("%s: withoutMember names unknown keys %s" % (path, sorted(unknown)))
    return doc, shapes, set(without)


def check_translations(intl, shapes):
    rules = load_json(os.path.join(intl, "key_set.json"))
    locales = rules["locales"]
    partial = set(rules["partialLocales"])
    absent = set(rules["absentFromPartial"])
    if absent - set(shapes):
        raise CatalogueError("key_set.json: absentFromPartial names unknown keys")
    checked = []
    for name in sorted(os.listdir(intl)):
        m = re.fullmatch(r"messages_(.+)\.json", name)
        if not m or m.group(1) == "en":
            continue
        locale = m.group(1)
        path = os.path.join(intl, name)
        if locale not in locales:
            raise CatalogueError("%s: %s is not one of the catalogues %s" % (path, locale, locales))
        doc = load_json(path)
        if doc.get("localeName") != locale:
            raise CatalogueError("%s: localeName must be %r" % (path, locale))
        messages = doc.get("messages")
        if not isinstance(messages, dict):
            raise CatalogueError("%s: no messages" % path)
        expected = set(shapes) - absent if locale in partial else set(shapes)
        extra = set(messages) - expected
        missing = expected - set(messages)
        if extra:
            raise CatalogueError("%s: holds keys it must not hold: %s" % (path, ", ".join(sorted(extra))))
        if missing:
            raise CatalogueError("%s: lacks key %s" % (path, ", ".join(sorted(missing))))
        check_order(path, list(messages))
        for key, value in messages.items():
            kind, _, english_args = shapes[key]
            where = "%s: %s" % (path, key)
            if isinstance(value, str) != (kind == "plain"):
                raise CatalogueError("%s: is a %s in English" % (where, "plain text" if kind == "plain" else
                                                                   "message function"))
            entry_shape(where, value, english_args)
        checked.append(locale)
    return checked


def member_name(key):
    return key + "_" if key in CPP_KEYWORDS else key


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate(doc, shapes, without, template_path, header_out, source_out):
    keys = sorted(doc["messages"], key=lambda k: [ord(c) for c in k])
    ids = {k: i for i, k in enumerate(keys)}
    decls, defs = [], []
    for key in keys:
        if key in without:
            continue
        name = member_name(key)
        if name in RESERVED_MEMBERS:
            raise CatalogueError("key %s collides with a hand-written member" % key)
        value = doc["messages"][key]
        kind, _, _ = shapes[key]
        if kind == "plain":
            decls.append("    QString %s() const;" % name)
            defs.append("QString AppLocalizations::%s() const { return l10n::plainText(%d); }" % (name, ids[key]))
        else:
            params = ", ".join("%s %s" % (ARG_TYPES[a["type"]], a["name"]) for a in value["args"])
            args = ", ".join("l10n::Arg(%s)" % a["name"] for a in value["args"])
            decls.append("    QString %s(%s) const;" % (name, params))
            defs.append("QString AppLocalizations::%s(%s) const { return l10n::messageText(%d, {%s}); }"
                        % (name, params, ids[key], args))

    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    marker = "    // @GENERATED_MEMBERS@\n"
    if marker not in template:
        raise CatalogueError("%s: no member marker" % template_path)
    header = template.replace(marker, "\n".join(decls) + "\n")
    header = "// Generated by generate_l10n.py from app_localizations.h.in and intl/messages_en.json.\n" + header

    source = [
        "// Generated by generate_l10n.py from intl/messages_en.json; edit the catalogue, not this file.",
        '#include "l10n/app_localizations.h"',
        '#include "l10n/message_lookup.h"',
        "",
        "namespace qv {",
        "namespace l10n {",
        "",
        "const int kKeyCount = %d;" % len(keys),
        "const char* const kKeyNames[] = {",
    ]
    source += ["    %s," % cpp_string(k) for k in keys]
    source += ["};", "", "} // namespace l10n", ""]
    source += defs
    source += ["", "} // namespace qv", ""]
    write_if_changed(header_out, header)
    write_if_changed(source_out, "\n".join(source))


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--intl", required=True)
    parser.add_argument("--template")
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true")
    opts = parser.parse_args()
    try:
        doc, shapes, without = read_english(opts.intl)
        check_translations(opts.intl, shapes)
        if not opts.check_only:
            generate(doc, shapes, without, opts.template, opts.header, opts.source)
    except CatalogueError as e:
        print("generate_l10n: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
