#pragma once
// A catalog as gettext's tools write one, in their own layout (msgcat --no-wrap leaves it
// as it is), with every construct they emit: a translator's header, still fuzzy; extracted
// and translator comments, references, flags, contexts (one a path), "]", "\"" and "\\"
// in messages, strings of several lines, a tab, a character beyond U+FFFF, a fuzzy entry
// with its previous msgid, an untranslated entry, a plural entry and obsolete entries.

namespace quorvel_test {

inline constexpr const char* kGermanCatalog = R"po(# German translation of the hello program.
# Copyright (C) 2024 Free Software Foundation, Inc.
# This file is distributed under the same license as the hello package.
# Anna Beispiel <anna@example.org>, 2024.
#
#, fuzzy
msgid ""
msgstr ""
"Project-Id-Version: hello 2.12\n"
"Report-Msgid-Bugs-To: bug-hello@gnu.org\n"
"POT-Creation-Date: 2024-03-01 10:00+0100\n"
"PO-Revision-Date: 2024-03-05 12:00+0100\n"
"Last-Translator: Anna Beispiel <anna@example.org>\n"
"Language-Team: German <translation-team-de@lists.sourceforge.net>\n"
"Language: de\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"
"X-Bugs: Report translation errors to the Language-Team address.\n"

#. TRANSLATORS: the program's one-line description in --help
#: src/hello.c:120
msgid "Print a friendly, customizable greeting.\n"
msgstr "Einen freundlichen, anpassbaren Gruß ausgeben.\n"

#: src/hello.c:140
#, c-format
msgid "Usage: %s [OPTION]...\n"
msgstr "Aufruf: %s [OPTION]...\n"

# Anführungszeichen wie im Original
#: src/hello.c:155
#, c-format
msgid "Try '%s --help' for \"more\" information.\n"
msgstr "»%s --help« gibt \"weitere\" Informationen.\n"

#: src/hello.c:170 src/hello.c:171
msgid ""
"  -g, --greeting=TEXT    use TEXT as the greeting message\n"
"  -t, --traditional      use the traditional greeting\n"
msgstr ""
"  -g, --greeting=TEXT    TEXT als Grußbotschaft verwenden\n"
"  -t, --traditional      den traditionellen Gruß verwenden\n"

#: src/hello.c:180
msgid "Hello, world!"
msgstr "Hallo, Welt! 👋"

#: src/hello.c:190
msgctxt "Stock label"
msgid "_Open"
msgstr "Ö_ffnen"

#: src/hello.c:191
msgctxt "Action"
msgid "_Open"
msgstr "_Öffnen"

#: src/menu.c:12
msgctxt "Menu/File"
msgid "_Quit"
msgstr "_Beenden"

#: src/hello.c:200
msgid "C:\\Program Files\\hello"
msgstr "C:\\Programme\\hello"

#: src/hello.c:210
#, fuzzy, c-format
#| msgid "unknown option '%s'"
msgid "unrecognized option '%s'"
msgstr "unbekannte Option „%s“"

#: src/hello.c:220
#, c-format
msgid "extra operand %s"
msgstr ""

#: src/hello.c:230
#, c-format
msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"

#: src/hello.c:240
msgctxt "Tooltip"
msgid "Tab\tseparated"
msgstr "Tab\tgetrennt"

#, fuzzy
#~| msgid "Good bye"
#~ msgid "Goodbye"
#~ msgstr "Auf Wiedersehen"

#~ msgctxt "Action"
#~ msgid ""
#~ "Close the\n"
#~ "window"
#~ msgstr ""
#~ "Fenster\n"
#~ "schließen"
)po";

}  // namespace quorvel_test
