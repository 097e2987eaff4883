#!/usr/bin/env bash
# Makes the spreadsheet exports beside this script, as sysops' peers write
# them: LibreOffice Calc (headless, from a sheet of date cells in an
# English and a German locale's date format, with the CSV filter's usual
# options for each) and Python's csv module (its excel and excel-tab
# dialects). The outputs are committed; CI never runs this, and needs
# neither LibreOffice nor this script.
#
#   bash tests/data/spreadsheets/make_fixtures.sh     (needs soffice and python3)
#
# The Calc files: calc_en_us.csv (comma, UTF-8, MM/DD/YYYY), calc_de.csv
# (an address book with a German header, semicolons, UTF-8, DD.MM.YYYY),
# calc_de_windows1252.csv (the same in Windows-1252, as Calc writes it when
# "Western Europe (Windows-1252)" is chosen) and calc_unicode.txt (Calc's
# "Unicode" text: UTF-16 LE with a byte-order mark, tab-separated). Python's:
# python_excel.csv and python_excel_tab.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" "$here" <<'PY'
import csv, sys, datetime
scratch, here = sys.argv[1], sys.argv[2]

# name, birthday, and what an address book holds beside them.
users = [
    ("Ada Lovelace", datetime.date(1815, 12, 10), "ada@example.org", "London"),
    ("José Müller", datetime.date(1990, 7, 4), "jose@example.org", "Köln"),
    ("Lovelace, Ada", datetime.date(1985, 2, 28), "", "Paris"),
    ("Åsa \"Sysop\" Ekström", datetime.date(2000, 2, 29), "asa@example.org", "Århus"),
    ("Zoë", datetime.date(1970, 1, 13), "zoe@example.org", "Zürich"),
]

def cell(text):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
            % text.replace("&", "&amp;").replace("<", "&lt;"))

def date_cell(date, style):
    return ('<table:table-cell table:style-name="%s" office:value-type="date" '
            'office:date-value="%s"><text:p>%s</text:p></table:table-cell>'
            % (style, date.isoformat(), date.isoformat()))

def sheet(path, header, rows, date_style):
    # A flat ODF sheet whose dates are date cells shown in the locale's
    # short form, as a sheet typed there shows them.
    parts = {"mdy": "<number:month number:style=\"long\"/><number:text>/</number:text>"
                    "<number:day number:style=\"long\"/><number:text>/</number:text>"
                    "<number:year number:style=\"long\"/>",
             "dmy": "<number:day number:style=\"long\"/><number:text>.</number:text>"
                    "<number:month number:style=\"long\"/><number:text>.</number:text>"
                    "<number:year number:style=\"long\"/>"}[date_style]
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(r) for r in
                   [[cell(h) for h in header]] + rows)
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
                'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
                'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
                '<office:automatic-styles><number:date-style style:name="N1">%s</number:date-style>'
                '<style:style style:name="D" style:family="table-cell" style:data-style-name="N1"/>'
                '</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="Users">'
                '%s</table:table></office:spreadsheet></office:body></office:document>' % (parts, body))

# English (US): Name, Birthday, the dates month first.
sheet(scratch + "/calc_en_us.fods", ["Name", "Birthday"],
      [[cell(n), date_cell(d, "D")] for n, d, _, _ in users], "mdy")
# German: an address book, numbered, the dates day first, an empty row
# inside the table as a sheet often has.
rows = [[cell(str(i + 1)), cell(n), cell(m), date_cell(d, "D"), cell(c)]
        for i, (n, d, m, c) in enumerate(users)]
rows.insert(3, [cell("")] * 5)
sheet(scratch + "/calc_de.fods", ["Nr.", "Benutzername", "E-Mail", "Geburtsdatum", "Ort"], rows,
      "dmy")
# Unicode text: a member list with the dates as ISO text.
sheet(scratch + "/calc_unicode.fods", ["Handle", "Date of Birth", "City"],
      [[cell(n), cell(d.isoformat()), cell(c)] for n, d, _, c in users], "mdy")

# Python's csv module, its two spreadsheet dialects.
with open(here + "/python_excel.csv", "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, dialect="excel")
    w.writerow(["name", "birthday"])
    for n, d, _, _ in users:
        w.writerow([n, d.strftime("%m-%d")])
with open(here + "/python_excel_tab.txt", "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, dialect="excel-tab")
    w.writerow(["Alias", "Email", "DOB"])
    for n, d, m, _ in users:
        w.writerow([n, m, d.isoformat()])
PY

# Calc's CSV filter options: separator, quote, character set (76 UTF-8, 1
# Windows-1252, 65535 Unicode), first line; a profile of its own.
convert() {
  local source=$1 options=$2 out=$3
  soffice -env:UserInstallation="file://$scratch/profile" --headless --convert-to \
    "csv:Text - txt - csv (StarCalc):$options" --outdir "$scratch/out" "$scratch/$source.fods" \
    >/dev/null 2>&1
  mv "$scratch/out/$source.csv" "$here/$out"
}
convert calc_en_us 44,34,76,1 calc_en_us.csv
convert calc_de 59,34,76,1 calc_de.csv
convert calc_de 59,34,1,1 calc_de_windows1252.csv
convert calc_unicode 9,34,65535,1 calc_unicode.txt
ls -l "$here"
