#!/usr/bin/env python3
"""Write the three welcome templates of the Lakeside Point sample host.

  host/data/welcome.ori   plain ASCII
  host/data/welcomec.ori  ASCII with ANSI colour (ESC [ ... m)
  host/data/welcomeg.ori  CP437 box and block graphics plus ANSI colour

Lines end in CR LF and stay under 80 columns.  The graphics template is
written as raw CP437 bytes (one byte per character), not UTF-8.
bday copies a template line by line and then adds its own greeting, so
the templates do not list any birthdays themselves.
"""

import os

ESC = "\x1b"


def sgr(codes):
    return ESC + "[" + codes + "m"


RESET = sgr("0")

RULES = [
    "1. Be kind; no flaming in the public message bases.",
    "2. One account per caller, and a real birthday please.",
    "3. Keep uploads virus free and on topic.",
    "4. Page the sysop only between 8 am and 10 pm.",
]


def plain():
    rule = "=" * 62
    return [
        rule,
        "               Welcome to Lakeside Point BBS",
        "          \"Where the modem lights meet the water\"",
        rule,
        "",
        "  Sysop: The Harbor Master          Node 1, open 24 hours",
        "  Speeds from 300 to 33600 baud, 8N1, ANSI optional",
        "",
        "  House rules:",
    ] + ["    " + r for r in RULES] + [
        "",
        "  The sysop says: the ice is out, the boats are in, and the",
        "  file areas have been cleaned up. Thanks for calling!",
        "-" * 62,
    ]


def colour():
    rule = sgr("0;34") + "=" * 62 + RESET
    return [
        ESC + "[2J" + ESC + "[1;1H" + rule,
        sgr("1;36") + "               Welcome to " + sgr("1;33")
        + "Lakeside Point BBS" + RESET,
        sgr("0;36") + "          \"Where the modem lights meet the water\""
        + RESET,
        rule,
        "",
        sgr("1;37") + "  Sysop: " + sgr("1;32") + "The Harbor Master"
        + sgr("0;37") + "          Node 1, open 24 hours" + RESET,
        sgr("0;37") + "  Speeds from 300 to 33600 baud, 8N1, ANSI optional"
        + RESET,
        "",
        sgr("1;35") + "  House rules:" + RESET,
    ] + [sgr("0;35") + "    " + r + RESET for r in RULES] + [
        "",
        sgr("1;34") + "  The sysop says: " + sgr("0;37")
        + "the ice is out, the boats are in, and the",
        "  file areas have been cleaned up. " + sgr("1;33")
        + "Thanks for calling!" + RESET,
        sgr("0;34") + "-" * 62 + RESET,
    ]


def graphics():
    width = 62  # inside the frame
    frame = sgr("1;34")
    text = sgr("0;37")

    def row(content, visible):
        pad = " " * (width - visible)
        return frame + "\u2551" + text + content + pad + frame + "\u2551" + RESET

    def row_plain(s):
        return row(s, len(s))

    top = frame + "\u2554" + "\u2550" * width + "\u2557" + RESET
    mid = frame + "\u255f" + "\u2500" * width + "\u2562" + RESET
    bottom = frame + "\u255a" + "\u2550" * width + "\u255d" + RESET

    shade = "\u2591\u2592\u2593"
    title = " Lakeside Point BBS "
    banner = (sgr("0;36") + shade + sgr("1;33") + title
              + sgr("0;36") + shade[::-1] + text)
    banner_vis = len(shade) * 2 + len(title)

    # A little lighthouse on the shore.
    art = [
        ("      ", sgr("1;33") + "\u2584\u2588\u2584", 3),
        ("      ", sgr("1;37") + "\u2588\u2580\u2588", 3),
        ("     ", sgr("0;31") + "\u2590\u2588\u2588\u2588\u258c", 5),
        ("     ", sgr("1;37") + "\u2588\u2588\u2588\u2588\u2588", 5),
        ("  ", sgr("0;36") + "\u2248" * 4 + sgr("0;33")
         + "\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
         + sgr("0;36") + "\u2248" * 4, 15),
    ]
    right = [
        (" " * 6 + banner, 6 + banner_vis),
        ("   \"Where the modem lights meet the water\"", 42),
        ("", 0),
        ("   Sysop: The Harbor Master", 27),
        ("   Node 1, open 24 hours, 300-33600", 35),
    ]
    lines = [ESC + "[2J" + ESC + "[1;1H" + top]
    for (lead, pic, pic_vis), (rtext, rvis) in zip(art, right):
        gap = " " * (17 - len(lead) - pic_vis)
        vis = len(lead) + pic_vis + len(gap) + rvis
        lines.append(row(lead + pic + text + gap + rtext, vis))
    lines.append(mid)
    lines.append(row(sgr("1;35") + "  House rules:" + text, 14))
    for r in RULES:
        lines.append(row_plain("    " + r))
    lines.append(mid)
    lines.append(row_plain("  The ice is out, the boats are in, and the file areas"))
    lines.append(row(
        "  have been cleaned up. " + sgr("1;33") + "Thanks for calling!" + text,
        24 + 19))
    lines.append(bottom)
    lines.append(sgr("0;32") + "\u2580\u2584" * 32 + RESET)
    return lines


def write(path, lines, encoding):
    data = "".join(line + "\r\n" for line in lines).encode(encoding)
    assert b"\x1a" not in data
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d lines, %d bytes)" % (path, len(lines), len(data)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "host", "data")
    write(os.path.join(data, "welcome.ori"), plain(), "ascii")
    write(os.path.join(data, "welcomec.ori"), colour(), "ascii")
    write(os.path.join(data, "welcomeg.ori"), graphics(), "cp437")


if __name__ == "__main__":
    main()
