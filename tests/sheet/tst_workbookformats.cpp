// SPDX-License-Identifier: GPL-3.0-or-later
// The modern workbook readers (.xlsx/.xlsm, .ods, .csv) and the entry that tells the
// formats apart by content: one workbook saved in every format by the programs breeders
// use, packages laid out by hand for what those programs never write, CSV dialects, and
// damaged or hostile files. Expected values are written by hand from what each fixture
// holds (see fixtures/formats/make_fixtures.py).
#include "CellExpectation.h"
#include "core/Errors.h"
#include "sheet/csv/CsvWorkbook.h"
#include "sheet/Workbook.h"
#include "sheet/WorkbookFile.h"
#include "sheet/package/ZipPackage.h"

#include <cmath>
#include <QtTest>

using varnel::sheet::CellValue;
using varnel::sheet::CsvReader;
using varnel::sheet::Workbook;
using varnel::sheet::WorkbookFormat;
using varnel::sheet::Worksheet;
using Kind = CellValue::Kind;
using cellexpectation::describe;
using cellexpectation::matches;

namespace {

// Gives an empty string when the file is not found, so it cannot serve for a path that is meant to
// be missing; badFiles builds its paths another way for that reason.
QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/formats/") + name);
}

// Stops the whole test program when the file cannot be read, so that a missing fixture is not
// mistaken for an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// A cell as the tests write it: a double is a number, a QString a text, a bool a logical,
// an Error an error code, an invalid QVariant an empty cell.

using Expected = std::map<std::pair<int, int>, QVariant>;

// The code is printed in decimal, so error(0x2A) is the text "#error 42". It is an ordinary string
// inside the QVariant, and matches() has to tell it from a cell's text by its form.
QVariant error(int code)
{
    return QVariant::fromValue(QStringLiteral("#error %1").arg(code));
}

// Every cell of the block A1..last must be as expected (unlisted cells empty).
void compareSheet(const Worksheet& sheet, const Expected& expected, int lastRow, int lastColumn)
{
    // The extent is compared first: a stray value beyond the expected block would change the last
    // row or column, so the loop over the block is enough to cover the sheet. A failure marks the
    // test as failed but returns from this helper alone, and the caller goes on with its next
    // statement.
    QCOMPARE(sheet.lastRow(), lastRow);
    QCOMPARE(sheet.lastColumn(), lastColumn);
    for (int r = 1; r <= lastRow; ++r) {
        for (int c = 1; c <= lastColumn; ++c) {
            const auto it = expected.find({r, c});
            const QVariant want = it == expected.end() ? QVariant() : it->second;
            const CellValue& got = sheet.value(r, c);
            if (!matches(got, want))
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: got %3, expected %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(describe(got), describe(want))));
        }
    }
}

// Gives the message of the Error thrown while reading, or a text that contains none of the
// expected parts, so a damaged file that reads without complaint makes the test fail.
QString readError(const std::function<void()>& read)
{
    try {
        read();
    } catch (const varnel::Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Marks in an expected table a formula cell that has no usable result, which is neither an empty
// cell nor the 0 a writer may have stored.
const QVariant uncalculated = QStringLiteral("uncalculated");

} // namespace

// Most tests open a saved file through openWorkbook and compare whole sheets with a table written
// by hand, empty cells included. The CSV dialects are read from bytes in memory, so the exact
// encoding and line ends are visible beside the expected rows, and the damaged files are judged by
// parts of their message.
class TestWorkbookFormats : public QObject
{
    Q_OBJECT
private slots:
    // One workbook, saved by LibreOffice and by Gnumeric in each format: the same values.
    void sameWorkbookInEveryFormat_data();
    void sameWorkbookInEveryFormat();
    // The import's shape written by every writer and in every CSV dialect.
    void cultivarsFromEveryWriter_data();
    void cultivarsFromEveryWriter();
    void formulasWithoutTrustworthyResults_data();
    void formulasWithoutTrustworthyResults();
    void handMadeXlsx();
    void handMadeOds();
    void csvDialects_data();
    void csvDialects();
    void badFiles_data();
    void badFiles();
    void inflatedSizeIsCapped();
};

// The format travels as an int, which QTest can store and print without knowing WorkbookFormat. It
// is checked against what openWorkbook reports, so a file that gives the right values through the
// wrong reader still fails.
void TestWorkbookFormats::sameWorkbookInEveryFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("LibreOffice .xls") << "values_libreoffice.xls" << int(WorkbookFormat::Xls);
    QTest::newRow("LibreOffice .xlsx") << "values_libreoffice.xlsx" << int(WorkbookFormat::Xlsx);
    QTest::newRow("LibreOffice .ods") << "values_libreoffice.ods" << int(WorkbookFormat::Ods);
    QTest::newRow("Gnumeric .xlsx") << "values_gnumeric.xlsx" << int(WorkbookFormat::Xlsx);
    QTest::newRow("Gnumeric .ods") << "values_gnumeric.ods" << int(WorkbookFormat::Ods);
}

void TestWorkbookFormats::sameWorkbookInEveryFormat()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    const Workbook book = varnel::sheet::openWorkbook(fixture(file));
    QCOMPARE(int(book.format()), format);
    QVERIFY(!book.uses1904Dates());
    QCOMPARE(book.worksheetCount(), 2);
    QCOMPARE(book.worksheet(0).name(), QStringLiteral("Dados"));
    // Both writers store logical values as the numbers 1 and 0; dates, percentages,
    // currency and times are plain numbers (2024-03-15 is day 45366 counted from
    // 1899-12-30; 12:30 is 12.5/24 of a day).
    const Expected expected = {
        {{1, 1}, "Cultivar"},
        {{1, 2}, "S0"},
        {{1, 3}, "S1"},
        {{1, 4}, "S2"},
        {{2, 1}, "Feijão Carioca"},
        {{2, 2}, 12.5},
        {{2, 3}, 10.25},
        {{2, 4}, 9.0},
        {{3, 1}, "Milho BR-106"},
        {{3, 2}, 1234.5},
        {{3, 3}, -0.75},
        {{3, 4}, 1e-05},
        {{4, 1}, 45366.0},
        {{4, 2}, 0.125},
        {{4, 3}, 1999.99},
        {{4, 4}, 1.0},
        {{5, 1}, "linha 1\nlinha 2"},
        {{5, 2}, "a   b"},
        {{5, 3}, 12.5 / 24},
        {{5, 4}, 0.0},
        {{7, 2}, 25.0},
        {{7, 3}, error(0x07)},
        {{7, 6}, "fim"},
    };
    // Row 6 is not listed and has to be empty. The text in F7 alone sets the last column to 6,
    // since no other row goes past column 4.
    compareSheet(book.worksheet(0), expected, 7, 6);
    compareSheet(book.worksheet(1), {{{1, 1}, "Segunda folha"}, {{1, 2}, 42.0}}, 1, 2);
    // The date and the time are marked so; the percentage, the currency, the logical values
    // and the formula results (in no date format) are not.
    for (const Worksheet::Cell& cell : book.worksheet(0).cells()) {
        // Just A4 and C5 may carry the mark. A date is stored as a plain number, so the mark is
        // what tells 45366 the day from 45366 the quantity, and a percentage or currency format
        // must not set it.
        const bool dateOrTime = (cell.row == 4 && cell.column == 1) || (cell.row == 5 && cell.column == 3);
        QVERIFY2(book.worksheet(0).value(cell).dateOrTime == dateOrTime,
                 qPrintable(QStringLiteral("row %1 column %2").arg(cell.row).arg(cell.column)));
    }
}

// The four CSV files hold the same table as the workbooks but differ in delimiter, decimal mark
// and encoding, so any difference in the values read comes from telling the dialects apart.
void TestWorkbookFormats::cultivarsFromEveryWriter_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    const int xlsx = int(WorkbookFormat::Xlsx), ods = int(WorkbookFormat::Ods),
              csv = int(WorkbookFormat::Csv);
    QTest::newRow("LibreOffice .xls") << "cultivars_libreoffice.xls" << int(WorkbookFormat::Xls);
    QTest::newRow("LibreOffice .xlsx") << "cultivars_libreoffice.xlsx" << xlsx;
    QTest::newRow("LibreOffice .ods") << "cultivars_libreoffice.ods" << ods;
    QTest::newRow("Gnumeric .xlsx") << "cultivars_gnumeric.xlsx" << xlsx;
    QTest::newRow("Gnumeric .ods") << "cultivars_gnumeric.ods" << ods;
    QTest::newRow("openpyxl .xlsx") << "cultivars_openpyxl.xlsx" << xlsx;
    QTest::newRow("xlsxwriter .xlsx") << "cultivars_xlsxwriter.xlsx" << xlsx;
    QTest::newRow("CSV, comma") << "cultivars_comma.csv" << csv;
    QTest::newRow("CSV, semicolon, decimal comma, Windows-1252") << "cultivars_semicolon.csv" << csv;
    QTest::newRow("CSV, tab, UTF-16") << "cultivars_tab_utf16.csv" << csv;
    QTest::newRow("CSV, quoted decimal commas, UTF-8 BOM") << "cultivars_quoted_decimal_comma.csv" << csv;
}

void TestWorkbookFormats::cultivarsFromEveryWriter()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    const Workbook book = varnel::sheet::openWorkbook(fixture(file));
    QCOMPARE(int(book.format()), format);
    // A CSV file has no sheet names and no second sheet, so these checks hold for the workbook
    // formats alone.
    if (format != int(WorkbookFormat::Csv)) {
        QCOMPARE(book.worksheetCount(), 2);
        QCOMPARE(book.worksheet(0).name(), QStringLiteral("Plan1"));
        compareSheet(book.worksheet(1), {{{1, 1}, "outra folha"}}, 1, 1);
    }
    // One table serves all writers. In the semicolon file and the one with quoted decimal commas,
    // 4,52 has to arrive as the number 4.52; a text "4,52" would not match.
    compareSheet(book.worksheet(0),
                 {{{1, 1}, "Cultivar A"},
                  {{1, 2}, 10.0},
                  {{1, 3}, 8.0},
                  {{1, 4}, 7.0},
                  {{2, 1}, "Cultivar B"},
                  {{2, 2}, 4.52},
                  {{2, 3}, 3.91},
                  {{2, 4}, 3.6},
                  {{3, 1}, "Cultivar C"},
                  {{3, 2}, 2.5},
                  {{3, 3}, 2.1},
                  {{3, 4}, 1.9},
                  {{4, 1}, "Cultivar D"},
                  {{4, 2}, 10.0},
                  {{4, 3}, 10.0},
                  {{4, 4}, 10.0}},
                 4, 4);
}

void TestWorkbookFormats::formulasWithoutTrustworthyResults_data()
{
    QTest::addColumn<QString>("file");
    // openpyxl stores no result at all; xlsxwriter stores 0 and asks for a full
    // recalculation on load.
    QTest::newRow("openpyxl") << "formulas_openpyxl.xlsx";
    QTest::newRow("xlsxwriter") << "formulas_xlsxwriter.xlsx";
}

// Neither file gives a result that can be taken as it stands, so the values in column D come from
// computing the formulas. D1 has to be 9, where trusting the stored 0 or the missing result would
// give 0 or an empty cell, and D3 has to say that it was not computed.
void TestWorkbookFormats::formulasWithoutTrustworthyResults()
{
    QFETCH(QString, file);
    const Workbook book = varnel::sheet::openWorkbook(fixture(file));
    // Computed where that can be done exactly (ROUND(10-1,0) is 9); a function the
    // formula engine does not know leaves its cell uncalculated.
    compareSheet(book.worksheet(0),
                 {{{1, 1}, "Cultivar A"},
                  {{1, 2}, 10.0},
                  {{1, 3}, 8.0},
                  {{1, 4}, 9.0},
                  {{2, 1}, "Cultivar B"},
                  {{2, 2}, 4.52},
                  {{2, 3}, 3.91},
                  {{2, 4}, 3.6},
                  {{3, 1}, "Cultivar C"},
                  {{3, 2}, 2.5},
                  {{3, 3}, 2.1},
                  {{3, 4}, uncalculated}},
                 3, 4);
}

void TestWorkbookFormats::handMadeXlsx()
{
    const Workbook book = varnel::sheet::openWorkbook(fixture(QStringLiteral("hand_made.xlsx")));
    // The chart sheet listed first is no worksheet; the hidden one is the first worksheet.
    QCOMPARE(book.worksheetCount(), 2);
    // Worksheets are numbered without the chart sheet, and being hidden does not move one back. An
    // import that takes the first worksheet therefore gets the hidden one.
    QCOMPARE(book.worksheet(0).name(), QStringLiteral("Oculta"));
    QCOMPARE(book.worksheet(1).name(), QStringLiteral("Outra"));
    // The date system decides what a date's number means: day 0 is 1904-01-01 here, so 1904-01-03
    // at noon is 2 days and a half, the 2.5 expected in B2.
    QVERIFY(book.uses1904Dates());
    const Expected expected = {
        {{1, 1}, "simples"},
        {{1, 2}, "rica em  partes"},       // runs joined, the phonetic run left out
        {{1, 3}, "linha\r\nnova _x0041_"}, // _x000D_ is CR; _x005F_ escapes the '_'
        {{2, 1}, "em linha"},
        {{2, 2}, 2.5}, // 1904-01-03T12:00 in the 1904 system
        {{2, 3}, true},
        {{2, 4}, error(0x2A)},
        {{3, 1}, "xy"}, // cells without r follow one another
        {{3, 2}, -0.0025},
        {{3, 3}, -0.005},
        {{5, 3}, ""}, // a formula's empty text counts as a value
        {{7, 2}, 7.0},
    };
    // The empty text in C5 is listed because it differs from no cell at all. Rows 4 and 6 are not
    // listed and have to be empty, although rows with values follow them.
    compareSheet(book.worksheet(0), expected, 7, 4);
    compareSheet(book.worksheet(1), {{{1, 1}, 1.0}}, 1, 1);
}

void TestWorkbookFormats::handMadeOds()
{
    const Workbook book = varnel::sheet::openWorkbook(fixture(QStringLiteral("hand_made.ods")));
    QCOMPARE(int(book.format()), int(WorkbookFormat::Ods));
    QVERIFY(book.uses1904Dates());
    QCOMPARE(book.worksheetCount(), 2);
    // Header rows and row groups hold rows too; a covered cell is empty whatever it
    // carries; the annotation's text is no part of the cell's; a million repeated empty
    // rows of 16,384 columns cost nothing.
    const Expected expected = {
        {{1, 1}, "a   b\tc\nd\nef"},
        {{1, 2}, 5.0},
        {{1, 4}, 1.25},
        {{2, 1}, 0.5},
        {{2, 2}, 0.5},
        {{2, 3}, error(0x07)},
        {{2, 4}, true},
        {{3, 1}, 0.5},
        {{3, 2}, 0.5},
        {{3, 3}, error(0x07)},
        {{3, 4}, true},
    };
    // A last row of 3 also shows that the repeated empty rows do not stretch the sheet. C1 is not
    // listed, so it has to be empty between the values in B1 and D1.
    compareSheet(book.worksheet(0), expected, 3, 4);
    // office:string-value wins over the text shown.
    compareSheet(book.worksheet(1), {{{1, 1}, "valor"}}, 1, 1);
}

namespace {

// Writes the byte order mark and then each 16-bit unit in the order asked for: 'ã', U+00E3,
// becomes E3 00 in little endian and 00 E3 in big endian. The mark's length is given explicitly,
// as the bytes are data and not a C string.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

} // namespace

// Each case gives the file's bytes, the delimiter that must be found and the rows as read. A
// double in the expected rows means the field became a number and a string that it stayed text, so
// the table also fixes which spellings count as numbers.
void TestWorkbookFormats::csvDialects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QVariantList>("rows"); // of QVariantList; an invalid QVariant is empty

    using L = QVariantList;
    const QVariant empty;
    QTest::newRow("comma, CRLF") << QByteArray("a,1.5,2\r\nb,-3,4e2\r\n") << QChar(u',')
                                 << L{L{"a", 1.5, 2.0}, L{"b", -3.0, 400.0}};
    QTest::newRow("semicolon, decimal comma")
        << QByteArray("Cultivar A;6,84;5,2;4\n") << QChar(u';') << L{L{"Cultivar A", 6.84, 5.2, 4.0}};
    // A semicolon leaves both the comma and the point free to be decimal marks, so one line may
    // use either: 1.5 and 2,5 are both numbers.
    QTest::newRow("semicolon, decimal point too")
        << QByteArray("x;1.5;2,5\n") << QChar(u';') << L{L{"x", 1.5, 2.5}};
    QTest::newRow("tab") << QByteArray("a\t1,5\tb c\n") << QChar(u'\t') << L{L{"a", 1.5, "b c"}};
    QTest::newRow("quotes: delimiter, doubled quote, line break")
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"line1\nline2\"\n2,3,4\n") << QChar(u',')
        << L{L{"a,b", "say \"hi\"", "line1\nline2"}, L{2.0, 3.0, 4.0}};
    // The quotes keep the comma inside a field, and no number in the file uses a point, so "6,84"
    // can be read as 6.84.
    QTest::newRow("comma file with decimal commas throughout")
        << QByteArray("\"A\",\"6,84\",\"5,2\"\n\"B\",\"1,5\",2\n") << QChar(u',')
        << L{L{"A", 6.84, 5.2}, L{"B", 1.5, 2.0}};
    // The 1.5 shows that the point is this file's decimal mark, so the comma in "6,84" is
    // ambiguous and the field stays text instead of turning into a wrong number.
    QTest::newRow("comma file with both decimal marks keeps the comma as text")
        << QByteArray("A,\"6,84\",1.5\n") << QChar(u',') << L{L{"A", "6,84", 1.5}};
    QTest::newRow("thousands separators are text")
        << QByteArray("x;1.234,5;1 234\n") << QChar(u';') << L{L{"x", "1.234,5", "1 234"}};
    // A blank line still takes up a row: the 2 lands in row 3, column 2. Dropping blank lines
    // would shift what follows them.
    QTest::newRow("blank line and gaps")
        << QByteArray("a,,c\n\n,2\n") << QChar(u',') << L{L{"a", empty, "c"}, L{}, L{empty, 2.0}};
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                  "Feij\xC3\xA3o;1\n")
                                    << QChar(u';') << L{L{"Feijão", 1.0}};
    QTest::newRow("UTF-8 without BOM")
        << QByteArray("Feij\xC3\xA3o,\xE2\x82\xAC\n") << QChar(u',') << L{L{"Feijão", "€"}};
    QTest::newRow("UTF-16LE with BOM")
        << utf16(QStringLiteral("Feijão;2,5\r\n"), false) << QChar(u';') << L{L{"Feijão", 2.5}};
    QTest::newRow("UTF-16BE with BOM")
        << utf16(QStringLiteral("Feijão\t3\n"), true) << QChar(u'\t') << L{L{"Feijão", 3.0}};
    // The byte E3 followed by 'o' is not valid UTF-8, so the bytes are read as Windows-1252, where
    // E3 is 'ã' and 80 is the euro sign.
    QTest::newRow("Windows-1252") << QByteArray("Feij\xE3o \x80;1\n") << QChar(u';') << L{L{"Feijão €", 1.0}};
    QTest::newRow("percentages and dates stay text")
        << QByteArray("12%,2024-01-05,1/2\n") << QChar(u',') << L{L{"12%", "2024-01-05", "1/2"}};
    QTest::newRow("spaces around numbers") << QByteArray(" 12 , -0.5 \n") << QChar(u',') << L{L{12.0, -0.5}};
    // Without any delimiter in the file the comma is reported, so a single column of numbers still
    // reads as CSV.
    QTest::newRow("one column") << QByteArray("10\n20\n") << QChar(u',') << L{L{10.0}, L{20.0}};
    // Three cases in one line: text right after a closing quote joins the field, giving ab; a
    // space after it does not keep "1" from being a number; and a quote that does not open the
    // field is an ordinary character.
    QTest::newRow("text after a closing quote is kept")
        << QByteArray("\"a\"b,\"1\" ,x\"y\"\n") << QChar(u',') << L{L{"ab", 1.0, "x\"y\""}};
    // The open quote takes in the line breaks too, the last one included, so the file has one row
    // and the second field ends in a line break.
    QTest::newRow("a quote left open runs to the end")
        << QByteArray("a,\"b\nc\n") << QChar(u',') << L{L{"a", "b\nc\n"}};
    QTest::newRow("CR line ends") << QByteArray("a;1\rb;2\r") << QChar(u';') << L{L{"a", 1.0}, L{"b", 2.0}};
    // 1e999 is past the largest double and would become infinity; it stays text, as do the words
    // that some number parsers accept.
    QTest::newRow("not finite numbers are text")
        << QByteArray("inf,nan,1e999\n") << QChar(u',') << L{L{"inf", "nan", "1e999"}};
    // There are two commas and one semicolon in each line, and the semicolons are then part of the
    // text.
    QTest::newRow("semicolons inside a comma file")
        << QByteArray("a;b,1,2\nc;d,3,4\n") << QChar(u',') << L{L{"a;b", 1.0, 2.0}, L{"c;d", 3.0, 4.0}};
}

void TestWorkbookFormats::csvDialects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QChar, delimiter);
    QFETCH(QVariantList, rows);
    // The delimiter is looked for in the decoded text, not in the bytes; in UTF-16 the bytes of
    // each character would otherwise get in the way.
    QCOMPARE(CsvReader::sniffDelimiter(CsvReader::decode(bytes)), delimiter);
    const Workbook book = varnel::sheet::readWorkbook(bytes);
    QCOMPARE(int(book.format()), int(WorkbookFormat::Csv));
    Expected expected;
    // Positions shift by one, from the lists' 0 to the sheet's 1. An invalid entry is left out of
    // the table, which makes compareSheet expect an empty cell, but it still counts towards the
    // width. A new case needs a value in its last row and in its widest column, or the sheet's
    // extent will not match.
    int lastColumn = 1;
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantList row = rows[r].toList();
        for (int c = 0; c < row.size(); ++c) {
            if (row[c].isValid())
                expected[{r + 1, c + 1}] = row[c];
            lastColumn = std::max(lastColumn, c + 1);
        }
    }
    compareSheet(book.worksheet(0), expected, int(rows.size()), lastColumn);
}

// Parts of the message are listed instead of the whole, chosen so that they name the damaged part
// or cell and the reason; a file refused for some other reason would then not pass.
void TestWorkbookFormats::badFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("says"); // parts of the message

    QTest::newRow("malformed XML") << "bad_xml.xlsx"
                                   << QStringList{"bad_xml.xlsx", "xl/worksheets/sheet1.xml está danificada",
                                                  "linha 1"};
    QTest::newRow("missing worksheet")
        << "bad_missing_sheet.xlsx" << QStringList{"Falta a parte xl/worksheets/sheet1.xml"};
    QTest::newRow("entity declarations")
        << "bad_entity.xlsx" << QStringList{"xl/worksheets/sheet1.xml", "document type declaration"};
    // XFD, column 16384, is the last one a worksheet has, so XFE1 is the first reference past it.
    QTest::newRow("cell beyond XFD") << "bad_cell_reference.xlsx"
                                     << QStringList{"\"XFE1\" is not a cell reference"};
    QTest::newRow("missing shared string")
        << "bad_shared_string.xlsx" << QStringList{"A1 refers to a missing shared string"};
    QTest::newRow("number with a comma")
        << "bad_number.xlsx" << QStringList{"\"1,5\", which is not a number"};
    QTest::newRow("binary workbook") << "bad_binary_workbook.xlsx" << QStringList{"(.xlsb)"};
    QTest::newRow("word document") << "bad_word_document.xlsx" << QStringList{"sem pasta de trabalho"};
    QTest::newRow("zeros for XML") << "bad_zeros.xlsx"
                                   << QStringList{"xl/worksheets/sheet1.xml está danificada"};
    QTest::newRow("truncated zip") << "bad_truncated.xlsx"
                                   << QStringList{"bad_truncated.xlsx", "pacote zip está danificado"};
    QTest::newRow("values repeated without end")
        << "bad_repeated_values.ods" << QStringList{"demais para serem lidas"};
    QTest::newRow("value past the last row")
        << "bad_beyond_last_row.ods" << QStringList{"content.xml", "beyond row 1048576"};
    QTest::newRow("encrypted .ods") << "bad_encrypted.ods" << QStringList{"criptografada"};
    QTest::newRow("OpenDocument text")
        << "bad_text_document.ods" << QStringList{"OpenDocument do tipo text, não uma planilha"};
    QTest::newRow("other zip") << "bad_plain.zip"
                               << QStringList{"arquivo zip, mas não uma pasta de trabalho"};
    QTest::newRow("binary bytes") << "bad_binary.dat"
                                  << QStringList{"não é uma pasta de trabalho", "nem texto"};
    QTest::newRow("missing file") << "no_such_file.xlsx" << QStringList{"não existe"};
}

void TestWorkbookFormats::badFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, says);
    // The directory is taken from a file known to exist, because the case of the missing file
    // needs a full path that fixture() could not give.
    const QString path = QFileInfo(fixture(QStringLiteral("make_fixtures.py"))).absolutePath() + u'/' + file;
    const QString message = readError([&] { varnel::sheet::openWorkbook(path); });
    // The message has to open with the full path in the platform's own separators. The missing
    // file is the one case worded differently, and it is let through by its "não existe".
    QVERIFY2(message.startsWith(
                 QStringLiteral("Não foi possível ler \"%1\". ").arg(QDir::toNativeSeparators(path))) ||
                 message.contains(u"não existe"),
             qPrintable(message));
    for (const QString& part : says)
        QVERIFY2(message.contains(part), qPrintable(message));
}

void TestWorkbookFormats::inflatedSizeIsCapped()
{
    // 40 MB of zeros from 42 kB: the member device stops at the cap and says why.
    const varnel::sheet::ZipPackage zip(fileBytes(fixture(QStringLiteral("bad_zeros.xlsx"))));
    // The limit is 1 << 20 = 1,048,576 bytes, the 1 MB the message names. It is applied to the
    // inflated size: the packed file is far smaller and would pass.
    const QString message =
        readError([&] { zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), qint64(1) << 20); });
    QCOMPARE(
        message,
        QStringLiteral(
            "A parte xl/worksheets/sheet1.xml descomprimida passa de 1 MB, grande demais para ser lida"));
    // The limit belongs to the call, not to the package: after the refusal the same object reads
    // the member in full under 64 MB. The size is 40 << 20 = 41,943,040 bytes, so nothing was cut
    // off.
    QCOMPARE(zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), qint64(64) << 20).size(), qsizetype(40)
                                                                                                << 20);
}

QTEST_GUILESS_MAIN(TestWorkbookFormats)
#include "tst_workbookformats.moc"
