// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers a workbook formats as dates or times: the format codes that show them, and the
// mark every reader sets, asked of the block the import takes (Value2 of the used range) as
// the field book asks it. Marks and serial days are worked by hand from what
// fixtures/formats/make_fixtures.py writes; that script checks the same marks against
// xlrd, openpyxl and the ODS value types when it writes the files.
#include "core/Errors.h"
#include "PackageBuilder.h"
#include "sheet/ExcelApplication.h"
#include "sheet/NumberFormat.h"
#include "sheet/Variant.h"
#include "sheet/WorkbookFile.h"

#include <cmath>
#include <QtTest>

using namespace varnel::sheet;

namespace {

QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/formats/") + name);
}

// A one-sheet .xlsx whose workbook refers to a styles part (left out when null).
QByteArray xlsxWithStyles(const QByteArray& sheetData, const QByteArray& styles)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::vector<std::pair<QByteArray, QByteArray>> members{
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
         "PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></"
         "Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + packageRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"Plan1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + packageRel + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    if (!styles.isNull())
        members.push_back({"xl/styles.xml", styles});
    return varnel::fuzz::storedZip(members);
}

// numFmts, then cellXfs of the given xf elements.
QByteArray styles(const QByteArray& numFmts, const QByteArray& xfs)
{
    return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>" +
           numFmts + "</numFmts><cellXfs>" + xfs + "</cellXfs></styleSheet>";
}

} // namespace

class TestDateOrTime : public QObject
{
    Q_OBJECT
private slots:
    void formatCodes_data();
    void formatCodes();
    void builtInFormats_data();
    void builtInFormats();
    // The same workbook in every format, through the stand-in as the import takes it.
    void marksInEveryFormat_data();
    void marksInEveryFormat();
    void onlyWorksheetNumbersAreMarked();
    void xlsxStyles_data();
    void xlsxStyles();
};

void TestDateOrTime::formatCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("dateOrTime");
    // Dates and times, as Excel, LibreOffice and openpyxl write them.
    QTest::newRow("day/month/year") << "dd/mm/yyyy" << true;
    QTest::newRow("LibreOffice ISO, escaped dashes") << "YYYY\\-MM\\-DD" << true;
    QTest::newRow("month and year only") << "mmm/yy" << true;
    QTest::newRow("year alone") << "yyyy" << true;
    QTest::newRow("locale before a date") << "[$-416]d\\ mmmm\\ yyyy" << true;
    QTest::newRow("system long date") << "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy" << true;
    QTest::newRow("East-Asian date, quoted units")
        << QStringLiteral("[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"") << true;
    QTest::newRow("time") << "hh:mm:ss" << true;
    QTest::newRow("time with AM/PM") << "h:mm AM/PM" << true;
    QTest::newRow("minutes and seconds") << "mm:ss.0" << true;
    QTest::newRow("date and time") << "dd/mm/yyyy hh:mm" << true;
    QTest::newRow("colour then date") << "[Red]dd/mm/yyyy" << true;
    QTest::newRow("date in the negative section") << "0;dd/mm/yyyy" << true;
    // Elapsed time: the bracket counts.
    QTest::newRow("elapsed hours") << "[h]:mm" << true;
    QTest::newRow("elapsed hours, upper case") << "[HH]:MM:SS" << true;
    QTest::newRow("elapsed minutes") << "[mm]:ss" << true;
    QTest::newRow("elapsed seconds alone") << "[ss]" << true;
    QTest::newRow("elapsed hours alone") << "[h]" << true;
    // Numbers.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("General") << "General" << false;
    QTest::newRow("two decimals") << "0.00" << false;
    QTest::newRow("thousands") << "#,##0" << false;
    QTest::newRow("percentage") << "0%" << false;
    QTest::newRow("percentage, one decimal") << "0.0%" << false;
    QTest::newRow("scientific") << "0.00E+00" << false;
    QTest::newRow("fraction") << "# ?/?" << false;
    QTest::newRow("text") << "@" << false;
    QTest::newRow("quoted m") << "\"m\"0" << false;
    QTest::newRow("quoted unit after") << "0.00\" kg\"" << false;
    QTest::newRow("quoted days") << "0\" dias\"" << false;
    QTest::newRow("escaped letters") << "0.0\\ \\h\\s" << false;
    QTest::newRow("colour") << "[Red]0.00" << false;
    QTest::newRow("colour by number") << "[Color10]0" << false;
    QTest::newRow("conditions") << "[>=100][Red]0;[<100]0.0" << false;
    QTest::newRow("negative in red") << "0.00;[Red]-0.00" << false;
    QTest::newRow("locale") << "[$-416]0.00" << false;
    QTest::newRow("currency in a locale bracket")
        << "[$R$-416]\\ #,##0.00;[Red]\\-[$R$-416]\\ #,##0.00" << false;
    QTest::newRow("euro after the number") << "#,##0.00\\ [$€-407]" << false;
    QTest::newRow("accounting, width and fill")
        << "_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-" << false;
    QTest::newRow("US accounting") << "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)" << false;
    QTest::newRow("fill with s") << "*s0" << false;
    QTest::newRow("width of m") << "_m0" << false;
    QTest::newRow("phone number") << "[<=9999999]###-####;(###) ###-####" << false;
    QTest::newRow("a bracket of two units is no elapsed time") << "[hm]0" << false;
    // Cut short: the open quote or bracket takes the rest.
    QTest::newRow("quote left open") << "0\"dd" << false;
    QTest::newRow("bracket left open") << "0[h" << false;
}

void TestDateOrTime::formatCodes()
{
    QFETCH(QString, code);
    QFETCH(bool, dateOrTime);
    QCOMPARE(isDateTimeFormatCode(code), dateOrTime);
}

void TestDateOrTime::builtInFormats_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("dateOrTime");
    // Each edge of the ranges, and the number formats around them.
    const std::pair<int, bool> ids[] = {{0, false}, {2, false}, {9, false},  {10, false}, {13, false},
                                        {14, true}, {18, true}, {22, true},  {23, false}, {26, false},
                                        {27, true}, {31, true}, {36, true},  {37, false}, {44, false},
                                        {45, true}, {47, true}, {48, false}, {49, false}, {50, true},
                                        {55, true}, {58, true}, {59, false}, {164, false}};
    for (const auto& [id, dateOrTime] : ids)
        QTest::addRow("%d", id) << id << dateOrTime;
}

void TestDateOrTime::builtInFormats()
{
    QFETCH(int, id);
    QFETCH(bool, dateOrTime);
    QCOMPARE(isBuiltInDateTimeFormat(id), dateOrTime);
}

void TestDateOrTime::marksInEveryFormat_data()
{
    QTest::addColumn<QString>("file");
    // Custom formats (FORMAT records, numFmts), LibreOffice's own choice of records.
    QTest::newRow(".xls (BIFF8), LibreOffice") << "dates_libreoffice.xls";
    // BIFF5: byte-string FORMAT records, the time in built-in format 21; NUMBER, RK, MULRK.
    QTest::newRow(".xls (BIFF5), Excel 95 layout") << "dates_excel95.xls";
    QTest::newRow(".xlsx, LibreOffice") << "dates_libreoffice.xlsx";
    // Built-in ids 14, 21, 10 and 2, and a formula stored without its result (computed here).
    QTest::newRow(".xlsx, openpyxl") << "dates_openpyxl.xlsx";
    // Date and time value types.
    QTest::newRow(".ods, LibreOffice") << "dates_libreoffice.ods";
}

void TestDateOrTime::marksInEveryFormat()
{
    QFETCH(QString, file);
    TExcelApplication application;
    application.Connect();
    application.Workbooks().Open(fixture(file));
    application.Workbooks()
        .Item(1)
        ->Worksheets()
        .Item(1)
        ->Cells()
        .SpecialCells(xlCellTypeLastCell)
        .Activate();
    const int lastRow = application.ActiveCell().Row();
    const int lastColumn = application.ActiveCell().Column();
    QCOMPARE(lastRow, 4);
    QCOMPARE(lastColumn, 5);
    const Variant block =
        application.Range(QStringLiteral("A1"), application.Cells().Item(lastRow, lastColumn)).Value2();
    application.Quit();

    // Value2 gives dates and times as serial days, like any number: 2024-03-15 is day 45366
    // from 1899-12-30, 2024-04-01 day 45383, and 30 days later 45413; 12:30 is 12.5/24.
    const double values[3][5] = {{45366, 12.5 / 24, 12.5, 0.125, 4.52},
                                 {45383, 0.25, 7, 0.5, 3.91},
                                 {45413, 18.75 / 24, -3.25, 1, 10}};
    for (int c = 1; c <= 5; ++c) {
        QCOMPARE(variantElement(block, 1, c).type(), Variant::Type::Text);
        QVERIFY2(!isDateOrTime(block, 1, c), qPrintable(QStringLiteral("heading %1").arg(c)));
    }
    for (int r = 2; r <= 4; ++r) {
        for (int c = 1; c <= 5; ++c) {
            const QString where = QStringLiteral("row %1, column %2").arg(r).arg(c);
            const Variant value = variantElement(block, r, c);
            QVERIFY2(value.type() == Variant::Type::Double, qPrintable(where));
            const double expected = values[r - 2][c - 1];
            // Writers keep 15 significant digits or more.
            QVERIFY2(std::abs(value.toDouble() - expected) <= 1e-14 * std::max(1.0, std::abs(expected)),
                     qPrintable(where + QStringLiteral(": %1").arg(value.toDouble(), 0, 'g', 17)));
            QVERIFY2(isDateOrTime(block, r, c) == (c <= 2), qPrintable(where));
        }
    }
    // Outside the block: nothing.
    QVERIFY(!isDateOrTime(block, 0, 1));
    QVERIFY(!isDateOrTime(block, 2, 0));
    QVERIFY(!isDateOrTime(block, 5, 1));
    QVERIFY(!isDateOrTime(block, 2, 6));
}

void TestDateOrTime::onlyWorksheetNumbersAreMarked()
{
    // A block that starts below and right of A1 counts from its own corner.
    TExcelApplication application;
    application.Connect();
    application.Workbooks().Open(fixture(QStringLiteral("dates_libreoffice.xlsx")));
    application.Workbooks()
        .Item(1)
        ->Worksheets()
        .Item(1)
        ->Cells()
        .SpecialCells(xlCellTypeLastCell)
        .Activate();
    const Variant inner = application.Range(QStringLiteral("B3"), application.Cells().Item(4, 3)).Value2();
    const Variant single = application.Range(QStringLiteral("A2"), application.Cells().Item(2, 1)).Value2();
    application.Quit();
    QVERIFY(isDateOrTime(inner, 1, 1));  // B3, a time
    QVERIFY(!isDateOrTime(inner, 1, 2)); // C3
    QVERIFY(isDateOrTime(inner, 2, 1));  // B4
    QVERIFY(!isDateOrTime(inner, 1, 3)); // D3 lies outside the block
    // One cell is a scalar, not a block: no mark to ask for.
    QCOMPARE(single.type(), Variant::Type::Double);
    QVERIFY(!isDateOrTime(single, 1, 1));

    // Arrays the spreadsheet did not read from a worksheet.
    const Variant array =
        Variant::fromArray(1, 2, {Variant::fromDouble(45366), Variant::fromText(QStringLiteral("x"))});
    QVERIFY(!isDateOrTime(array, 1, 1));
    QVERIFY(!isDateOrTime(Variant::fromDouble(45366), 1, 1));
    QVERIFY(!isDateOrTime(Variant(), 1, 1));
}

void TestDateOrTime::xlsxStyles_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<bool>("dateOrTime");
    const QByteArray dateXf = styles("", "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>");
    QTest::newRow("built-in date") << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>") << dateXf << true;
    QTest::newRow("style 0 by default") << QByteArray("<c r=\"A1\"><v>45366</v></c>") << dateXf << false;
    QTest::newRow("style 0 a date") << QByteArray("<c r=\"A1\"><v>45366</v></c>")
                                    << styles("", "<xf numFmtId=\"22\"/>") << true;
    QTest::newRow("style past cellXfs")
        << QByteArray("<c r=\"A1\" s=\"2\"><v>45366</v></c>") << dateXf << false;
    QTest::newRow("style not a number")
        << QByteArray("<c r=\"A1\" s=\"1x\"><v>45366</v></c>") << dateXf << false;
    QTest::newRow("style past 32 bits")
        << QByteArray("<c r=\"A1\" s=\"4294967297\"><v>45366</v></c>") << dateXf << false;
    QTest::newRow("xf without numFmtId is General") << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>")
                                                    << styles("", "<xf/><xf fontId=\"1\"/>") << false;
    QTest::newRow("custom elapsed time")
        << QByteArray("<c r=\"A1\" s=\"1\"><v>1.5</v></c>")
        << styles("<numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/>", "<xf/><xf numFmtId=\"164\"/>") << true;
    QTest::newRow("custom number format")
        << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>")
        << styles("<numFmt numFmtId=\"164\" formatCode=\"&quot;m&quot;0\"/>", "<xf/><xf numFmtId=\"164\"/>")
        << false;
    // A definition wins over the built-in meaning of its id.
    QTest::newRow("built-in date id defined as a number")
        << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>")
        << styles("<numFmt numFmtId=\"14\" formatCode=\"0.00\"/>", "<xf/><xf numFmtId=\"14\"/>") << false;
    QTest::newRow("formula result") << QByteArray("<c r=\"A1\" s=\"1\"><f>45365+1</f><v>45366</v></c>")
                                    << dateXf << true;
    QTest::newRow("formula without its result, computed")
        << QByteArray("<c r=\"A1\" s=\"1\"><f>45365+1</f></c>") << dateXf << true;
    QTest::newRow("ISO date by its type")
        << QByteArray("<c r=\"A1\" t=\"d\"><v>2024-03-15</v></c>") << QByteArray() << true;
    QTest::newRow("no styles part") << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>") << QByteArray()
                                    << false;
    // The styles only mark: a part that cannot be read marks nothing, and refuses nothing.
    QTest::newRow("styles not XML") << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>")
                                    << QByteArray("<styleSheet><cellXfs><xf numFmtId=\"14\"/>") << false;
    QTest::newRow("styles with a document type")
        << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>")
        << QByteArray("<!DOCTYPE s [<!ENTITY a \"x\">]>") + dateXf << false;
    QTest::newRow("styles empty") << QByteArray("<c r=\"A1\" s=\"1\"><v>45366</v></c>") << QByteArray("")
                                  << false;
}

void TestDateOrTime::xlsxStyles()
{
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, styles);
    QFETCH(bool, dateOrTime);
    const Workbook book = readWorkbook(xlsxWithStyles("<row r=\"1\">" + cell + "</row>", styles));
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.cells().size(), size_t(1));
    const CellValue value = sheet.value(1, 1);
    QCOMPARE(value.kind, CellValue::Kind::Number);
    QCOMPARE(value.dateOrTime, dateOrTime);
    QCOMPARE(Worksheet::isDateOrTime(sheet.cells()[0]), dateOrTime);
}

QTEST_GUILESS_MAIN(TestDateOrTime)
#include "tst_dateortime.moc"
