#!/usr/bin/python3
"""Opens the monitor's CSV exports in LibreOffice Calc, headless, and checks
what a spreadsheet makes of them: numbers are numbers (in the semicolon
style with the pt_BR decimal comma), texts are texts, and no cell is a
formula, whatever the titles and units hold. Each file is opened twice:
with Calc's "detect special numbers" off, and on, as a user who wants dates
as dates opens it; then hora_local is a date and time, the local time of
data_hora to the millisecond.

    tools/check-csv-in-calc.py PLAIN.csv LOCALE.csv

Needs LibreOffice Calc (Debian: libreoffice-calc-nogui) and python3-uno.
Exits 0 when every check holds, 1 when one fails, 77 when Calc is missing.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError:
    print("python3-uno is not installed")
    sys.exit(77)

COLUMNS = 10
LOCAL_TIME_COLUMN = 1             # hora_local
NUMBER_COLUMNS = {2, 3, 5, 6, 7}  # canal, codigo, contagem, volts, valor
TEXT_COLUMNS = {0, 4, 8, 9}       # data_hora is kept as text by the filter options below


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(office_dir):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("LibreOffice is not installed")
        sys.exit(77)
    pipe = "varnix_calc_check_%d" % os.getpid()
    process = subprocess.Popen([soffice, "--headless", "--invisible", "--norestore", "--nologo",
                                "-env:UserInstallation=file://" + office_dir,
                                "--accept=pipe,name=%s;urp;" % pipe],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return process, context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except Exception:
            time.sleep(0.5)
    process.kill()
    print("LibreOffice did not answer")
    sys.exit(1)


def serial_of(iso):
    """Calc's number of a date and time: days since 1899-12-30."""
    local = datetime.datetime.strptime(iso[:23], "%Y-%m-%dT%H:%M:%S.%f")
    return (local - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def check(desktop, path, separator, language, special):
    # Separator, the double quote, UTF-8 (76), from line 1, the column
    # formats (data_hora as text, the rest standard), the language, which
    # decides the decimal mark; then quoted fields not forced to text,
    # special numbers (dates among them) detected or not, and formulas
    # evaluated, as a user with that option on would see them.
    columns = "1/2/" + "/".join("%d/1" % column for column in range(2, COLUMNS + 1))
    options = "%d,34,76,1,%s,%s,false,%s,false,false,false,-1,true" % (ord(separator), columns, language,
                                                                         "true" if special else "false")
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                       (prop("FilterName", "Text - txt - csv (StarCalc)"),
                                        prop("FilterOptions", options), prop("Hidden", True)))
    sheet = doc.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    rows = cursor.RangeAddress.EndRow + 1
    failures = []
    from com.sun.star.table.CellContentType import VALUE, TEXT, FORMULA, EMPTY
    date = uno.getConstantByName("com.sun.star.util.NumberFormat.DATE")
    time_ = uno.getConstantByName("com.sun.star.util.NumberFormat.TIME")
    for row in range(1, rows):
        for column in range(COLUMNS):
            cell = sheet.getCellByPosition(column, row)
            kind = cell.Type
            where = "%s row %d column %d (%r)" % (os.path.basename(path), row + 1, column + 1, cell.String)
            if kind == FORMULA:
                failures.append(where + ": a formula")
            elif column in NUMBER_COLUMNS and kind != VALUE:
                failures.append(where + ": not a number")
            elif column in TEXT_COLUMNS and kind not in (TEXT, EMPTY) and not special:
                # Detecting special numbers, Calc also takes a displayed text
                # such as "4.995,12 +" (the unit "+") for a signed number.
                failures.append(where + ": not a text")
            elif column == LOCAL_TIME_COLUMN and special:
                format_type = doc.NumberFormats.getByKey(cell.NumberFormat).Type
                if kind != VALUE or not format_type & date or not format_type & time_:
                    failures.append(where + ": not a date and time")
                elif abs(cell.Value - serial_of(sheet.getCellByPosition(0, row).String)) * 86400000 > 0.5:
                    failures.append(where + ": not the time of data_hora")
    doc.close(True)
    return rows - 1, failures


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as office_dir:
        process, desktop = connect(office_dir)
        try:
            failures = []
            for path, separator, language in ((sys.argv[1], ",", 1033), (sys.argv[2], ";", 1046)):
                for special in (False, True):
                    rows, found = check(desktop, path, separator, language, special)
                    print("%s: %d rows checked%s" % (path, rows, ", hora_local as dates" if special else ""))
                    failures += found
        finally:
            try:
                desktop.terminate()
            except Exception:
                pass
            process.wait(timeout=30)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
