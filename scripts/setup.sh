#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, testing and running:
# Debian packages and the glibc locales the tests and the shipped languages use.
# Idempotent and quick when everything is present.
set -euo pipefail

# The demonstration: fontconfig's headers (it asks fontconfig for each language's font),
# Qt's own translations, and fonts for every shipped language: DejaVu for the Latin
# ones, AR PL UMing for Traditional Chinese (8 MB) and IPA Gothic for Japanese (3.5 MB),
# each drawing Han characters in its language's shapes (Noto CJK would be 56 MB).
demo_packages=(libfontconfig-dev qt6-translations-l10n fonts-dejavu-core fonts-arphic-uming
               fonts-ipafont-gothic)

packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libicu-dev
          qt6-base-dev qt6-l10n-tools gettext locales pkg-config python3 time xvfb x11-utils
          imagemagick
          "${demo_packages[@]}")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# name:source:charmap — name as setlocale() takes it.
locales=(
    en_US.UTF-8:en_US:UTF-8 zh_TW.UTF-8:zh_TW:UTF-8 zh_TW:zh_TW:BIG5
    ja_JP.UTF-8:ja_JP:UTF-8 ja_JP.EUC-JP:ja_JP:EUC-JP de_DE.UTF-8:de_DE:UTF-8
    en_GB.UTF-8:en_GB:UTF-8 fr_FR.UTF-8:fr_FR:UTF-8
    en_US:en_US:ISO-8859-1 en_GB:en_GB:ISO-8859-1 de_DE:de_DE:ISO-8859-1
    fr_FR:fr_FR:ISO-8859-1 ja_JP:ja_JP:EUC-JP
)
for entry in "${locales[@]}"; do
    IFS=: read -r name source charmap <<<"$entry"
    if ! LC_ALL="$name" locale charmap 2>/dev/null | grep -qx "$charmap"; then
        echo "setup: generating locale $name ($charmap)"
        as_root localedef -i "$source" -f "$charmap" "$name" 2>/dev/null || true
        if ! LC_ALL="$name" locale charmap 2>/dev/null | grep -qx "$charmap"; then
            echo "setup: could not generate locale $name" >&2
            exit 1
        fi
    fi
done
