#!/usr/bin/env python3
"""Builds the shipped language files from their UTF-8 sources.

Each lang/source/<name>.txt (UTF-8, conventional layout) becomes lang/<name>.lang:
UTF-16 little-endian with a byte-order mark. Before writing, every file is checked:
its head names a locale, every tag the demonstration uses has a value, and the display
name and the texts can be represented in the legacy code of the locale the chooser
selects for it (ISO-8859-1, EUC-JP, BIG5), so no conversion report appears there.

Usage: scripts/make_lang.py [SOURCE.txt ...]   (default: every lang/source/*.txt)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIR = ROOT / "lang" / "source"
OUT_DIR = ROOT / "lang"

REQUIRED_TAGS = ["Form1->Caption", "&File", "&Open", "E&xit", "Memo1",
                 "Form2->Caption", "OK", "Cancel", "#ERR_0001", "#ERR_0002"]

# The code setlocale(LC_CTYPE, <locale>) selects for each shipped locale name.
LEGACY_CODE = {"en_US": "latin-1", "en_GB": "latin-1", "de_DE": "latin-1",
               "fr_FR": "latin-1", "ja_JP": "euc_jp", "zh_TW": "big5"}


def head(text):
    """The display name and locale name as the language discovery reads them."""
    first_bracket = text.find("[")
    if first_bracket < 0 or text.find("]", first_bracket) < 0:
        raise ValueError("no [locale] head")
    locale = text[first_bracket + 1:text.find("]", first_bracket)]
    name = ""
    open_paren = text.find("(")
    if 0 <= open_paren < first_bracket:
        close_paren = text.find(")", open_paren)
        if 0 <= close_paren < first_bracket:
            name = text[open_paren + 1:close_paren]
    return name, locale


def root_values(text):
    """Tag -> text of the values directly under the root (branches skipped)."""
    body = text[text.find("]", text.find("[")) + 1:]
    values, depth = {}, 0
    for match in re.finditer(r'\[([^\]]*)\][^{"]*(?:"([^"]*)"|\{)|\}', body):
        token = match.group(0)
        if token == "}":
            depth -= 1
            if depth < 0:
                break
        elif token.endswith("{"):
            depth += 1
        elif depth == 0:
            values.setdefault(match.group(1), match.group(2))
    return values


def check(path, text):
    name, locale = head(text)
    values = root_values(text)
    missing = [tag for tag in REQUIRED_TAGS if tag not in values]
    if missing:
        raise ValueError(f"{path.name}: missing tags {missing}")
    code = LEGACY_CODE.get(locale)
    if code:
        for piece in [name, locale] + list(values.values()):
            piece.encode(code)  # raises UnicodeEncodeError when not representable


def build(source):
    text = source.read_text(encoding="utf-8")
    check(source, text)
    target = OUT_DIR / (source.stem + ".lang")
    target.write_bytes("\ufeff".encode("utf-16-le") + text.encode("utf-16-le"))
    print(f"{source.relative_to(ROOT)} -> {target.relative_to(ROOT)}")


def main(argv):
    sources = [pathlib.Path(a).resolve() for a in argv] or sorted(SOURCE_DIR.glob("*.txt"))
    for source in sources:
        build(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
