#pragma once
// Locale names. gettext and BCP 47 name languages "fr", "sr@latin", "zh_Hant", "pt-BR",
// "ca-valencia"; glibc's locales, which a language file's head must fit, are named
// "fr_FR", "sr_RS@latin", "zh_TW", "pt_BR", "ca_ES@valencia". This maps the first to the
// second where the mapping is standard, and tells whether a head fits any locale the
// system has installed or glibc knows.

#include <map>
#include <string>
#include <utility>

#include "diagnostics.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

// The POSIX locale name for the value of a .po's Language field. A name without a
// territory takes the one gettext's msginit leaves out of the name (its principal
// territory: "fr" is fr_FR, "pt" pt_PT), or else the only one glibc knows for the
// language; a script or variant becomes the territory or modifier glibc writes for it;
// a codeset is left out. `choice` says why, when the name changed ("the POSIX locale
// name, with gettext's principal territory of "fr""), or why it stays as it is when it
// has no standard POSIX form; it is empty when the name is one already.
std::string PosixLocaleName(const std::string& language, std::string& choice);

// Whether the name of some locale installed here (locale -a) or known to glibc
// (/usr/share/i18n/SUPPORTED) contains `head`, so that the language manager can choose
// a file with that head for someone. True also where glibc's list is missing (its
// package "locales" not installed): there is nothing to judge by.
bool HeadFitsKnownLocale(const std::string& head);

// check's look at the heads of the files it is given, one after the other: a head no
// known locale fits, and a head another file of the same folder carries too.
class HeadNames {
  public:
    void Check(FileReport& report, const Reading& reading, const std::string& path);

  private:
    // (folder, head) → the note pointing at the first file with that head.
    std::map<std::pair<std::string, Units>, std::string> seen;
};

}  // namespace LANGTOOL_Quorvel
