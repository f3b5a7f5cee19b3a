#!/usr/bin/env python3
"""Writes equivalent catalogues for the benchmarks, deterministically.

For each N it writes, under OUT/N<N>/:
  texts.tsv            the truth: tag, TAB, text (UTF-8), one entry per line
  bench.lang           our language file: UTF-16LE with BOM, conventional layout
  langdir/*.lang       six such files with different locales, for the directory scan
  bench.po, bench.ts   the same texts for GNU gettext and Qt
  locale/en_US/LC_MESSAGES/bench_<N>.mo   compiled by msgfmt
  bench.qm             compiled by lrelease
  plurals.tsv          the truth of the plural messages: tag, TAB, one, TAB, other (UTF-8),
                       "{0}" standing for the count
  plural/en_US.lang    the same tags as plural messages ([one] and [other] entries)
  locale/en_US/LC_MESSAGES/bench_plural_<N>.mo   the same with msgid_plural and "%d"
  plural.qm            the same as numerus messages with "%n", compiled by lrelease

Tags are "Section<s>->Label<l>", 100 labels per section. Qt files each message under
context "Section<s>" with the whole tag as its source text: Qt hashes the source text
alone, so source texts that repeat across contexts would turn its lookup into a scan.
Texts are 20 to 40 characters mixing
ASCII words, accented Latin words and runs of CJK ideographs; none holds a quotation
mark, a backslash, a bracket, a brace, "<", ">", "&" or "%", so every format takes
them verbatim.
"""

import argparse
import os
import random
import subprocess
import sys

SIZES = (1000, 10000, 100000)
LABELS_PER_SECTION = 100
SEED = 20240609
SCAN_LOCALES = ("en_US", "de_DE", "fr_FR", "ja_JP", "zh_TW", "es_ES")
LRELEASE = "/usr/lib/qt6/bin/lrelease"

ASCII_WORDS = (
    "Open", "file", "Save", "as", "Close", "window", "Print", "preview", "Settings",
    "Undo", "last", "change", "Search", "for", "text", "Replace", "all", "Help", "About",
    "the", "program", "Export", "data", "Import", "View", "Zoom", "in", "out", "Cancel",
    "OK", "Apply", "Retry", "Network", "error", "Connection", "lost", "Loading", "done",
)
ACCENTED_WORDS = (
    "café", "naïve", "Größe", "señal", "façade", "Ørsted", "élan", "über", "déjà", "vu",
    "Übersicht", "Menü", "Schließen", "Fenêtre", "Paramètres", "Année", "niño", "Ação",
    "Çalış", "Žádost", "Łódź", "Škoda", "crème", "brûlée", "résumé", "fiancée", "Åbne",
)
# Common ideographs from the CJK Unified Ideographs block.
CJK = (
    "文件打开保存关闭窗口打印预览设置撤销搜索文本替换帮助关于程序导出数据导入视图缩放取消确定"
    "應用重試網絡錯誤連接丟失載入完成檔案開啟儲存視窗編輯選項語言說明版本更新下載上傳刪除複製貼上"
    "日本語表示終了名前変更新規作成検索置換印刷設定閉じる開く保存する削除"
)


def make_text(rng):
    target = rng.randint(20, 40)
    parts = []
    length = 0
    while True:
        kind = rng.random()
        if kind < 0.4:
            word = rng.choice(ASCII_WORDS)
        elif kind < 0.7:
            word = rng.choice(ACCENTED_WORDS)
        else:
            word = "".join(rng.choice(CJK) for _ in range(rng.randint(2, 4)))
        piece = word if not parts else " " + word
        parts.append(piece)
        length += len(piece)
        if length >= target:
            break
    text = "".join(parts)[:target]
    return text[:-1] + "." if text.endswith(" ") else text


def make_entries(n):
    rng = random.Random(SEED + n)
    entries = []
    for i in range(n):
        tag = f"Section{i // LABELS_PER_SECTION}->Label{i % LABELS_PER_SECTION}"
        entries.append((tag, make_text(rng)))
    return entries


def write_lang(path, locale, display, entries, extra=()):
    lines = ["\ufeff(" + display + ")", "[" + locale + "]", "{"]
    for tag, text in list(extra) + entries:
        lines.append("  [" + tag + "]=\"" + text + "\"")
    lines.append("}")
    with open(path, "wb") as out:
        out.write(("\n".join(lines) + "\n").encode("utf-16-le"))


def make_plurals(entries):
    """One plural message per entry: its text after the count, one and other form."""
    return [(tag, "{0} " + text, "{0} " + text + " (plural)") for tag, text in entries]


def write_plural_lang(path, plurals):
    lines = ["\ufeff(Bench plurals)", "[en_US]", "{"]
    for tag, one, other in plurals:
        lines += ["  [" + tag + "]", "  {", "    [one]=\"" + one + "\"",
                  "    [other]=\"" + other + "\"", "  }"]
    lines.append("}")
    with open(path, "wb") as out:
        out.write(("\n".join(lines) + "\n").encode("utf-16-le"))


def write_po(path, items, message_po, plural_forms=None):
    """A gettext catalogue of `items`, each entry written by message_po."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('msgid ""\nmsgstr ""\n')
        out.write('"Content-Type: text/plain; charset=UTF-8\\n"\n')
        out.write('"Content-Transfer-Encoding: 8bit\\n"\n')
        out.write('"Language: en_US\\n"\n')
        if plural_forms:
            out.write(f'"Plural-Forms: {plural_forms}\\n"\n')
        out.write("\n")
        for item in items:
            out.write(message_po(item))


def text_po(entry):
    tag, text = entry
    return f'msgid "{tag}"\nmsgstr "{text}"\n\n'


def plural_po(plural):
    tag, one, other = plural
    return (f'msgid "{tag}"\nmsgid_plural "{tag} (plural)"\n'
            f'msgstr[0] "{one.replace("{0}", "%d")}"\n'
            f'msgstr[1] "{other.replace("{0}", "%d")}"\n\n')


def write_ts(path, items, message_xml):
    """A Qt catalogue of `items` (tag first), each message written by message_xml."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        out.write('<TS version="2.1" language="en_US">\n')
        section = None
        for item in items:
            context = item[0].split("->")[0]
            if context != section:
                if section is not None:
                    out.write("</context>\n")
                out.write(f"<context>\n    <name>{context}</name>\n")
                section = context
            out.write(message_xml(item))
        if section is not None:
            out.write("</context>\n")
        out.write("</TS>\n")


def text_xml(entry):
    tag, text = entry
    return (f"    <message>\n        <source>{tag}</source>\n"
            f"        <translation>{text}</translation>\n    </message>\n")


def numerus_xml(plural):
    tag, one, other = plural
    return (f'    <message numerus="yes">\n        <source>{tag}</source>\n'
            f"        <translation>\n"
            f"            <numerusform>{one.replace('{0}', '%n')}</numerusform>\n"
            f"            <numerusform>{other.replace('{0}', '%n')}</numerusform>\n"
            f"        </translation>\n    </message>\n")


def generate(out_dir, n):
    base = os.path.join(out_dir, f"N{n}")
    os.makedirs(os.path.join(base, "langdir"), exist_ok=True)
    modir = os.path.join(base, "locale", "en_US", "LC_MESSAGES")
    os.makedirs(modir, exist_ok=True)
    entries = make_entries(n)

    with open(os.path.join(base, "texts.tsv"), "w", encoding="utf-8") as out:
        for tag, text in entries:
            out.write(tag + "\t" + text + "\n")
    write_lang(os.path.join(base, "bench.lang"), "en_US", "Bench English", entries)
    for locale in SCAN_LOCALES:
        # One extra entry names the file, so a scan can be checked for what it loaded.
        write_lang(os.path.join(base, "langdir", locale + ".lang"), locale, "Bench " + locale,
                   entries, extra=(("Bench->Locale", locale),))
    write_po(os.path.join(base, "bench.po"), entries, text_po)
    subprocess.run(["msgfmt", "--check-format", "-o", os.path.join(modir, f"bench_{n}.mo"),
                    os.path.join(base, "bench.po")], check=True)
    write_ts(os.path.join(base, "bench.ts"), entries, text_xml)
    subprocess.run([LRELEASE, "-silent", os.path.join(base, "bench.ts"), "-qm",
                    os.path.join(base, "bench.qm")], check=True)

    plurals = make_plurals(entries)
    with open(os.path.join(base, "plurals.tsv"), "w", encoding="utf-8") as out:
        for tag, one, other in plurals:
            out.write(tag + "\t" + one + "\t" + other + "\n")
    os.makedirs(os.path.join(base, "plural"), exist_ok=True)
    write_plural_lang(os.path.join(base, "plural", "en_US.lang"), plurals)
    write_po(os.path.join(base, "plural.po"), plurals, plural_po,
             "nplurals=2; plural=(n != 1);")
    subprocess.run(["msgfmt", "--check-format", "-o", os.path.join(modir, f"bench_plural_{n}.mo"),
                    os.path.join(base, "plural.po")], check=True)
    write_ts(os.path.join(base, "plural.ts"), plurals, numerus_xml)
    subprocess.run([LRELEASE, "-silent", os.path.join(base, "plural.ts"), "-qm",
                    os.path.join(base, "plural.qm")], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="data directory")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    args = parser.parse_args()
    for n in (int(s) for s in args.sizes.split(",")):
        print(f"gen_catalogs: N={n}", file=sys.stderr)
        generate(args.out, n)


if __name__ == "__main__":
    main()
