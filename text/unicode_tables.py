#!/usr/bin/env python3
"""Writes unicode_tables.h beside this script: what bdayctl needs of Unicode
to turn a name typed in UTF-8 into CP437, all taken from Python's unicodedata
(Unicode's own character database) and Python's cp437 codec:

  kSingletons    a character whose composed form (NFC) is another single
                 character CP437 holds: U+212B ANGSTROM SIGN is U+00C5.
  kCompositions  a letter and a combining mark that compose (NFC) into a
                 character CP437 holds: e and U+0308 are U+00EB, CP437 89h.
  kNearest       for a character CP437 lacks, the nearest spelling CP437
                 can hold, as CP437 bytes: U+00C1 is A, U+00D8 is O,
                 U+2019 is '.
  kMarks         the ranges of combining marks (categories Mn and Me): a
                 mark that composes with nothing has no nearest spelling
                 but to be left out.

The nearest spelling of a character, the first of these that CP437 can hold
whole (printable bytes only):
  1. its compatibility decomposition (NFKD), keeping as many of the combining
     marks as CP437 can hold composed, the last dropped first (U+01FB, a with
     ring and acute, is U+00E5, a with ring); then with every mark dropped;
  2. for a letter "X WITH ...", by its name, the letter X (U+00D8 LATIN
     CAPITAL LETTER O WITH STROKE is O), and that one's nearest spelling;
  3. a letter "DOTLESS X" by its name, the letter X (U+0131 LATIN SMALL
     LETTER DOTLESS I is i); a ligature "LIGATURE XY", the letters X and Y
     (U+0153 LATIN SMALL LIGATURE OE is oe);
  4. a quotation mark or an apostrophe, by its name: ' for a single one,
     " for a double one; a dash (category Pd) is -, a space (Zs) a blank.
Nothing else is guessed: a character none of these gives has no nearest
spelling, and bdayctl refuses it as before.

Run it again after a change of Python's Unicode version, and commit the
result: python3 text/unicode_tables.py. With --check it writes nothing
and fails when the committed file is not what it would write (a test runs
it so).
"""

import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "unicode_tables.h")

# CP437 as Python's codec has it; bytes below 20h and 7Fh are control bytes,
# which a name never holds.
CP437 = {}
for byte in range(0x20, 0x100):
    if byte == 0x7F:
        continue
    CP437[bytes([byte]).decode("cp437")] = byte

MAX_NEAREST = 8  # bytes of a nearest spelling, at most


def cp437_of(text):
    """The CP437 bytes of `text`, or None when CP437 cannot hold it all."""
    if not text or any(c not in CP437 for c in text):
        return None
    return bytes(CP437[c] for c in text)


def is_mark(c):
    return unicodedata.combining(c) != 0 or unicodedata.category(c) in ("Mn", "Me")


def singletons():
    table = {}
    for cp in range(0x110000):
        c = chr(cp)
        if c in CP437:
            continue
        composed = unicodedata.normalize("NFC", c)
        if len(composed) == 1 and composed != c and (composed in CP437 or is_mark(composed)):
            table[cp] = ord(composed)
    return table


def compositions():
    table = {}
    for c in CP437:
        decomposed = unicodedata.normalize("NFD", c)
        if len(decomposed) == 1:
            continue
        # Every character CP437 holds is at most a letter and one mark: one
        # composition step makes each, which the conversion relies on.
        assert len(decomposed) == 2 and is_mark(decomposed[1]), (hex(ord(c)), decomposed)
        table[(ord(decomposed[0]), ord(decomposed[1]))] = ord(c)
    return table


def by_marks(text):
    """Rule 1: NFKD, keeping as many of the last marks as CP437 holds."""
    decomposed = unicodedata.normalize("NFKD", text)
    base = "".join(c for c in decomposed if not is_mark(c))
    if len(base) != 1:
        return cp437_of(unicodedata.normalize("NFC", base))
    marks = [c for c in decomposed if is_mark(c)]
    for keep in range(len(marks), -1, -1):
        found = cp437_of(unicodedata.normalize("NFC", base + "".join(marks[:keep])))
        if found is not None:
            return found
    return None


def letters_named(name):
    """The letters of a name "... DOTLESS X" or "... LIGATURE XY", as CP437
    holds them, or None."""
    for word in (" DOTLESS ", " LIGATURE "):
        if word not in name:
            continue
        head, letters = name.split(word, 1)
        if not letters.isalpha():
            return None
        head = head.removesuffix(" LETTER")
        found = b""
        for letter in letters:
            try:
                plain = unicodedata.lookup(head + " LETTER " + letter)
            except KeyError:
                return None
            spelled = cp437_of(plain)
            if spelled is None:
                return None
            found += spelled
        return found
    return None


def by_name(c):
    """Rules 2 to 4."""
    name = unicodedata.name(c, "")
    found = letters_named(name)
    if found is not None:
        return found
    if " WITH " in name:
        try:
            plain = unicodedata.lookup(name.split(" WITH ")[0])
        except KeyError:
            plain = None
        if plain is not None:
            found = cp437_of(plain)
            if found is None:
                found = by_marks(plain)
            if found is not None:
                return found
    category = unicodedata.category(c)
    if "QUOTATION MARK" in name or "APOSTROPHE" in name:
        if "DOUBLE" in name:
            return b'"'
        if "SINGLE" in name or "APOSTROPHE" in name:
            return b"'"
    if category == "Pd":
        return b"-"
    if category == "Zs":
        return b" "
    return None


def nearest():
    table = {}
    for cp in range(0xA0, 0x110000):
        c = chr(cp)
        if c in CP437 or unicodedata.category(c) in ("Cc", "Cs", "Co", "Cn"):
            continue
        if unicodedata.normalize("NFC", c) in CP437:
            continue  # composed before conversion (kSingletons)
        found = by_marks(c)
        if found is None:
            found = by_name(c)
        if found is None or len(found) > MAX_NEAREST:
            continue
        table[cp] = found
    return table


def mark_ranges():
    ranges = []
    for cp in range(0x110000):
        if unicodedata.category(chr(cp)) in ("Mn", "Me"):
            if ranges and ranges[-1][1] == cp - 1:
                ranges[-1][1] = cp
            else:
                ranges.append([cp, cp])
    return ranges


def c_bytes(data):
    out = '"'
    for b in data:
        ch = chr(b)
        if ch.isalnum() and b < 0x80:
            out += ch
        else:
            out += "\\%03o" % b  # octal: never runs into a following digit
    return out + '"'


def verify(single, pairs):
    """The composition the tables make is NFC wherever NFC gives CP437."""
    marks = sorted({m for (_, m) in pairs} | {m for m in single.values() if is_mark(chr(m))})

    def compose(text):
        cps = [single.get(ord(c), ord(c)) for c in text]
        out = []
        for cp in cps:
            if out and (out[-1], cp) in pairs:
                out[-1] = pairs[(out[-1], cp)]
            else:
                out.append(cp)
        return "".join(chr(cp) for cp in out)

    for cp in range(0x30000):
        c = chr(cp)
        if unicodedata.category(c) in ("Cs",):
            continue
        for tail in [""] + [chr(m) for m in marks]:
            text = c + tail
            nfc = unicodedata.normalize("NFC", text)
            if cp437_of(nfc) is not None:
                assert compose(text) == nfc, (hex(cp), tail.encode("unicode_escape"))


def main():
    single = singletons()
    pairs = compositions()
    near = nearest()
    marks = mark_ranges()
    verify(single, pairs)
    lines = [
        "// Generated by unicode_tables.py from Unicode %s; do not edit."
        % unicodedata.unidata_version,
        "// What UTF-8 to CP437 needs of Unicode: see the script for how each",
        "// table is made.",
        "#ifndef BDAY_TEXT_UNICODE_TABLES_H_",
        "#define BDAY_TEXT_UNICODE_TABLES_H_",
        "",
        "#include <array>",
        "",
        "namespace bday::text::unicode_tables {",
        "",
        "// One entry a line, as generated.",
        "// clang-format off",
        "",
        "struct Singleton {",
        "  char32_t from;",
        "  char32_t to;",
        "};",
        "",
        "struct Composition {",
        "  char32_t letter;",
        "  char32_t mark;",
        "  char32_t composed;",
        "};",
        "",
        "struct Nearest {",
        "  char32_t from;",
        "  const char* cp437;  // the nearest spelling, in CP437 bytes",
        "};",
        "",
        "struct Range {",
        "  char32_t first;",
        "  char32_t last;",
        "};",
        "",
        "// By `from`.",
        "inline constexpr std::array<Singleton, %d> kSingletons = {{" % len(single),
    ]
    for cp in sorted(single):
        lines.append("    {0x%04X, 0x%04X}," % (cp, single[cp]))
    lines += [
        "}};",
        "",
        "// By letter, then mark.",
        "inline constexpr std::array<Composition, %d> kCompositions = {{" % len(pairs),
    ]
    for (letter, mark) in sorted(pairs):
        lines.append("    {0x%04X, 0x%04X, 0x%04X}," % (letter, mark, pairs[(letter, mark)]))
    lines += [
        "}};",
        "",
        "// By `from`. The spellings are CP437 bytes, in octal but for letters and digits.",
        "// NOLINTBEGIN(modernize-raw-string-literal)",
        "inline constexpr std::array<Nearest, %d> kNearest = {{" % len(near),
    ]
    for cp in sorted(near):
        lines.append("    {0x%04X, %s}," % (cp, c_bytes(near[cp])))
    lines += [
        "}};",
        "// NOLINTEND(modernize-raw-string-literal)",
        "",
        "// In order.",
        "inline constexpr std::array<Range, %d> kMarks = {{" % len(marks),
    ]
    for first, last in marks:
        lines.append("    {0x%04X, 0x%04X}," % (first, last))
    lines += [
        "}};",
        "",
        "// clang-format on",
        "",
        "}  // namespace bday::text::unicode_tables",
        "",
        "#endif  // BDAY_TEXT_UNICODE_TABLES_H_",
        "",
    ]
    text = "\n".join(lines)
    if "--check" in sys.argv[1:]:
        with open(OUT, encoding="ascii") as committed:
            if committed.read() != text:
                print("%s is not what %s writes from Unicode %s: run it and commit the result"
                      % (OUT, os.path.basename(__file__), unicodedata.unidata_version))
                return 1
        return 0
    with open(OUT, "w", encoding="ascii") as out:
        out.write(text)
    print("%s: %d singletons, %d compositions, %d nearest spellings, %d ranges of marks"
          % (OUT, len(single), len(pairs), len(near), len(marks)))


if __name__ == "__main__":
    sys.exit(main())
