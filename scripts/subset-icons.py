#!/usr/bin/python3
"""Cuts an icon font down to the glyphs the interface draws, as plain TrueType.

    subset-icons.py FONT OUT FAMILY SOURCE...

FONT may be TrueType or WOFF2. The cut font is named FAMILY: under the original family name,
the system's fontconfig would offer its own copy of the whole font (a WOFF2 that costs some
8 ms of decompression at every start) in place of the one the app ships. The glyphs kept are those of the code points written in the
sources as four-digit hex literals of the Private Use Area (0xE000 to 0xF8FF), the form in
which the interface names every icon (ui/theme.h). A code point the font lacks fails the build,
so an icon is never drawn as an empty box. Needs python3-fonttools (scripts/setup.sh).
"""

import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

LITERAL = re.compile(r"\b0x([0-9A-Fa-f]{4})\b")


def code_points(paths):
    found = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for match in LITERAL.finditer(f.read()):
                value = int(match.group(1), 16)
                if 0xE000 <= value <= 0xF8FF:
                    found.add(value)
    return found


def rename(font, family):
    """Names the font FAMILY, Regular, in every record that carries a name."""
    postscript = family.replace(" ", "") + "-Regular"
    names = {1: family, 2: "Regular", 3: postscript, 4: family, 6: postscript,
             16: family, 17: "Regular"}
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.setName(names[record.nameID], record.nameID, record.platformID,
                          record.platEncID, record.langID)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    font_path, out_path, family, sources = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    wanted = code_points(sources)
    if not wanted:
        sys.exit(f"no icon code point (0xE000 to 0xF8FF) in {len(sources)} sources")
    font = TTFont(font_path)
    missing = wanted - set(font.getBestCmap())
    if missing:
        names = ", ".join(f"U+{c:04X}" for c in sorted(missing))
        sys.exit(f"{font_path} has no glyph for {names}")
    options = subset.Options()
    options.layout_features = []  # icons are drawn by code point, never by ligature name
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)
    rename(font, family)
    font.flavor = None  # plain TrueType: nothing to decompress at start-up
    font.save(out_path)


if __name__ == "__main__":
    main()
