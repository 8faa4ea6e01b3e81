#!/usr/bin/python3
"""Copies the icon font under a family name of the program's own: name_icon_font.py <font> <copy> <family>.

A system may hold the same font under its published name (Debian's package installs it as TTF and as WOFF2), and
Qt then draws the program's icons from that copy instead of the one registered from the assets: another version's
glyphs, and for the WOFF2 a decompression of the whole font at the first icon drawn. Only the names change; the
outlines, metrics and tables are the font's own. Its licence (Apache 2.0) allows a modified copy.
"""
import sys

from fontTools.ttLib import TTFont


def main() -> int:
    if len(sys.argv) != 4:
        print("usage: name_icon_font.py <font> <copy> <family>", file=sys.stderr)
        return 2
    source, target, family = sys.argv[1:]
    font = TTFont(source)
    names = {
        1: family,  # the family
        3: family,  # the unique identifier
        4: family,  # the full name
        6: family.replace(" ", "") + "-Regular",  # the PostScript name
        16: family,  # the typographic family, where the font gives one
    }
    for record in font["name"].names:
        if record.nameID in names:
            record.string = names[record.nameID]
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
