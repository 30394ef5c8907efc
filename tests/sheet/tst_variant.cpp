// SPDX-License-Identifier: GPL-3.0-or-later
// The automation variant: its conversion to grid text, element access of a block, and the
// spreadsheet stand-in's operations as the workbook import uses them.
#include "core/CellStore.h"
#include "core/Errors.h"
#include "sheet/ExcelApplication.h"
#include "sheet/SheetImport.h"
#include "sheet/Variant.h"
#include "support/CellTextPrinting.h"

#include <limits>
#include <QtTest>

using namespace varnel;
using namespace varnel::sheet;

// QTest stores the values of a data column by their metatype; this is what lets addColumn<Variant>
// and QFETCH carry a Variant from a data function to its test. The macro specializes a Qt
// template, so it stands outside any namespace and takes the full name.
Q_DECLARE_METATYPE(varnel::sheet::Variant)

namespace {

// The files belong to the forms tests' directory, so a change to them there also changes what the
// tests here read. QFINDTESTDATA gives an empty string for a file it cannot find.
QString fixture(const char* name)
{
    return QFINDTESTDATA(QStringLiteral("../forms/fixtures/") + QString::fromLatin1(name));
}

// Runs the action and hands back the message of the Error it throws, or a marker no expected
// message equals, so a call that wrongly succeeds shows up as a plain mismatch. Exceptions of
// other types pass through. The callers' lambdas capture by reference, so what a call wrote before
// it threw can still be checked afterwards.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Six elements of six different types, given row by row: row 1 is "a", 1.5, empty and row 2 is -7,
// true, null. elementAccess depends on this order, and the bounds cases on the 2 by 3 size.
Variant block2x3()
{
    return Variant::fromArray(2, 3,
                              {Variant::fromText(QStringLiteral("a")), Variant::fromDouble(1.5), Variant(),
                               Variant::fromInteger(-7), Variant::fromBoolean(true), Variant::null()});
}

} // namespace

class TestVariant : public QObject
{
    Q_OBJECT
private slots:
    void toText_data();
    void toText();
    void noTextForm_data();
    void noTextForm();
    void elementAccess();
    void elementErrors_data();
    void elementErrors();
    void fillWritesRowsBeforeCounting();
    void fillStopsAtElementWithoutText();
    void fillOfSingleValueFailsAtFirstElement();
    void fillOfSparseBlockClearsEarlierTexts();
    void fillOfWorksheetBlockVisitsItsValues();
    void fillRefusesPastTheGridLimits_data();
    void fillRefusesPastTheGridLimits();
    void standInReadsUsedBlock();
    void standInSingleCellIsScalar();
    void standInEmptyFirstSheetIsExplained();
    void standInOpenFailureKeepsReaderMessage();
    void standInQuitClosesWorkbooksButKeepsObjects();
    void standInNewestWorkbookIsItemOne();
};

// The separator matters for doubles alone: integers, logical values and texts come out the same
// with either one. Doubles are rounded to 15 significant digits and written plainly from 1E-4 up
// to just below 1E15, with an exponent outside that range.
void TestVariant::toText_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar dot(u'.');
    const QChar comma(u',');
    QTest::newRow("empty") << Variant() << dot << QString();
    QTest::newRow("whole number") << Variant::fromDouble(3) << dot << "3";
    QTest::newRow("decimal, dot") << Variant::fromDouble(12.5) << dot << "12.5";
    QTest::newRow("decimal, comma") << Variant::fromDouble(12.5) << comma << "12,5";
    QTest::newRow("negative") << Variant::fromDouble(-4.52) << comma << "-4,52";
    QTest::newRow("no grouping") << Variant::fromDouble(12345.5) << dot << "12345.5";
    // The sum is 0.30000000000000004 as a double; at 15 digits it rounds to 0.300000000000000, and
    // the trailing zeros are dropped.
    QTest::newRow("15 significant digits") << Variant::fromDouble(0.1 + 0.2) << dot << "0.3";
    QTest::newRow("1/3") << Variant::fromDouble(1.0 / 3) << dot << "0.333333333333333";
    QTest::newRow("below 1E-4") << Variant::fromDouble(0.00001) << dot << "1E-5";
    QTest::newRow("1E-4 stays plain") << Variant::fromDouble(0.0001) << dot << "0.0001";
    // The separator also replaces the point in front of an exponent, and the exponent is written
    // without padding: E-7, not E-07.
    QTest::newRow("exponent with decimals, comma") << Variant::fromDouble(1.5e-7) << comma << "1,5E-7";
    // Sixteen digits are one too many: 1.234567890123456 rounds to 1.23456789012346, and the
    // exponent carries no plus sign.
    QTest::newRow("1E15 and up") << Variant::fromDouble(1234567890123456.0) << dot << "1.23456789012346E15";
    QTest::newRow("just below 1E15") << Variant::fromDouble(999999999999999.0) << dot << "999999999999999";
    QTest::newRow("zero") << Variant::fromDouble(0) << dot << "0";
    QTest::newRow("integer") << Variant::fromInteger(42) << comma << "42";
    QTest::newRow("negative integer") << Variant::fromInteger(-1234567) << dot << "-1234567";
    // The one qint64 whose negation does not fit the type, so a conversion that dropped the sign
    // first and printed the rest would go wrong here.
    QTest::newRow("int64 limit") << Variant::fromInteger(std::numeric_limits<qint64>::min()) << dot
                                 << "-9223372036854775808";
    QTest::newRow("text") << Variant::fromText(QStringLiteral("Piranão VD-2")) << dot << "Piranão VD-2";
    // A text that looks like a number is not parsed again, so its comma stays although the
    // separator asked for is a dot.
    QTest::newRow("text with a comma number") << Variant::fromText(QStringLiteral("4,52")) << dot << "4,52";
    // The length 7 is passed explicitly because fromUtf16 would otherwise stop at the NUL itself
    // and the case would test nothing. The Variant holds all seven characters; the conversion
    // keeps the three before the NUL.
    QTest::newRow("text cut at NUL") << Variant::fromText(QString::fromUtf16(u"abc\0def", 7)) << dot << "abc";
    QTest::newRow("text starting with NUL") << Variant::fromText(QString(QChar(u'\0'))) << dot << "";
    QTest::newRow("true") << Variant::fromBoolean(true) << dot << "True";
    QTest::newRow("false") << Variant::fromBoolean(false) << dot << "False";
}

void TestVariant::toText()
{
    QFETCH(Variant, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(variantToText(value, separator), expected);
}

// Null and empty differ here: an empty Variant converts to an empty string in toText_data, while
// null is refused. The message names the type alone, so the error code 0x800A07D7 does not appear
// in it.
void TestVariant::noTextForm_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("error value") << Variant::fromError(qint32(0x800A07D7u))
                                 << "Could not convert variant of type (Error) into type (String)";
    QTest::newRow("null") << Variant::null() << "Could not convert variant of type (Null) into type (String)";
    QTest::newRow("array") << block2x3()
                           << "Could not convert variant of type (Array Variant) into type (String)";
}

void TestVariant::noTextForm()
{
    QFETCH(Variant, value);
    QFETCH(QString, message);
    QCOMPARE(errorOf([&] { variantToText(value, u'.'); }), message);
}

// Rows and columns count from 1 and the elements lie row by row: (2, 1) is element (2 - 1) * 3 + 0
// = 3 counted from 0, which is -7. Empty and null elements come back as they are, without an
// error.
void TestVariant::elementAccess()
{
    const Variant block = block2x3();
    QCOMPARE(variantElement(block, 1, 1).toText(), QStringLiteral("a"));
    QCOMPARE(variantElement(block, 1, 2).toDouble(), 1.5);
    QVERIFY(variantElement(block, 1, 3).isEmpty());
    QCOMPARE(variantElement(block, 2, 1).toInteger(), -7);
    QCOMPARE(variantElement(block, 2, 2).toBoolean(), true);
    QCOMPARE(variantElement(block, 2, 3).type(), Variant::Type::Null);
}

// Two failures are kept apart: a value that is no array is an invalid argument even at (1, 1), so
// a scalar does not pass for a 1 by 1 block, while a position outside a real block is out of
// bounds. With 2 rows and 3 columns, row 3 and column 4 are the first past the end.
void TestVariant::elementErrors_data()
{
    QTest::addColumn<Variant>("block");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");
    const QString outOfBounds = QStringLiteral("Variant or safe array index out of bounds");
    QTest::newRow("scalar") << Variant::fromDouble(1) << 1 << 1 << "Invalid argument";
    QTest::newRow("empty") << Variant() << 1 << 1 << "Invalid argument";
    QTest::newRow("row 0") << block2x3() << 0 << 1 << outOfBounds;
    QTest::newRow("row past end") << block2x3() << 3 << 1 << outOfBounds;
    QTest::newRow("column 0") << block2x3() << 1 << 0 << outOfBounds;
    QTest::newRow("column past end") << block2x3() << 1 << 4 << outOfBounds;
}

void TestVariant::elementErrors()
{
    QFETCH(Variant, block);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, message);
    QCOMPARE(errorOf([&] { variantElement(block, row, column); }), message);
}

// Sheet positions count from 1, but the grid's columns count from 0: sheet cell (r, c) lands in
// cell(c - 1, r). After sheet row r is copied the row count becomes r + 2, so two rows give 4. The
// row variable ends one past the last row copied, at 3.
void TestVariant::fillWritesRowsBeforeCounting()
{
    CellStore cells;
    // Column index 5 lies right of the two columns copied, so the fill has to leave this text
    // alone.
    cells.setCell(5, 1, QStringLiteral("kept"));
    int row = 0;
    int column = 0;
    const Variant block = Variant::fromArray(
        2, 2,
        {Variant::fromText("x"), Variant::fromDouble(2.5), Variant::fromText("y"), Variant::fromInteger(3)});
    fillCellsFromBlock(cells, block, 2, 2, row, column, u',');
    QCOMPARE(cells.cell(0, 1), QStringLiteral("x"));
    QCOMPARE(cells.cell(1, 1), QStringLiteral("2,5"));
    QCOMPARE(cells.cell(0, 2), QStringLiteral("y"));
    QCOMPARE(cells.cell(1, 2), QStringLiteral("3"));
    QCOMPARE(cells.cell(5, 1), QStringLiteral("kept"));
    QCOMPARE(cells.rowCount(), 4); // one empty row past the last copied
    QCOMPARE(row, 3);

    // A last row below 1 still copies sheet row 1; no columns copy no cell but count rows.
    CellStore other;
    // Last row 0 behaves like 1: row 1 is copied and the count becomes 1 + 2 = 3.
    fillCellsFromBlock(other, block, 0, 1, row, column, u'.');
    QCOMPARE(other.cell(0, 1), QStringLiteral("x"));
    QCOMPARE(other.rowCount(), 3);
    CellStore none;
    fillCellsFromBlock(none, block, 2, 0, row, column, u'.');
    QCOMPARE(none.cell(0, 1), QString());
    QCOMPARE(none.rowCount(), 4);
}

// The row count follows completed rows. Rows 1 and 2 are copied and set it to 2 + 2 = 4, then row
// 3 writes "c" and fails on the null before it is counted. The earlier count of 7 is therefore
// lowered to 4, although the fill did not finish.
void TestVariant::fillStopsAtElementWithoutText()
{
    CellStore cells;
    cells.setRowCount(7);
    int row = 0;
    int column = 0;
    const Variant block =
        Variant::fromArray(3, 2,
                           {Variant::fromText("a"), Variant::fromDouble(1), Variant::fromText("b"),
                            Variant::fromDouble(2), Variant::fromText("c"), Variant::null()});
    QCOMPARE(errorOf([&] { fillCellsFromBlock(cells, block, 3, 2, row, column, u'.'); }),
             QStringLiteral("Could not convert variant of type (Null) into type (String)"));
    QCOMPARE(cells.cell(0, 2), QStringLiteral("b"));
    QCOMPARE(cells.cell(0, 3), QStringLiteral("c")); // written before the failing element
    QCOMPARE(cells.cell(1, 3), QString());
    QCOMPARE(cells.rowCount(), 4); // failing row k = 3 -> k + 1
    // Both variables are passed by reference and keep the sheet position of the element that
    // failed, counted from 1, so a caller can say where the fill stopped.
    QCOMPARE(row, 3);
    QCOMPARE(column, 2);

    // Failing in row 1 leaves the row count as it was.
    CellStore first;
    first.setRowCount(7);
    // Element (1, 1) converts and is written; the error value at (1, 2) stops the fill before any
    // row is complete, so the count of 7 is not touched.
    const Variant bad = Variant::fromArray(1, 2, {Variant::fromText("a"), Variant::fromError(7)});
    QVERIFY(errorOf([&] { fillCellsFromBlock(first, bad, 1, 2, row, column, u'.'); }).contains("(Error)"));
    QCOMPARE(first.rowCount(), 7);
    QCOMPARE(first.cell(0, 1), QStringLiteral("a"));
}

// A scalar is not taken for a 1 by 1 block, and nothing is written before the error. A range of
// one cell gives just such a scalar, as standInSingleCellIsScalar shows, so a caller has to handle
// that case before filling.
void TestVariant::fillOfSingleValueFailsAtFirstElement()
{
    CellStore cells;
    int row = 0;
    int column = 0;
    QCOMPARE(errorOf([&] { fillCellsFromBlock(cells, Variant::fromText("x"), 1, 1, row, column, u'.'); }),
             QStringLiteral("Invalid argument"));
    QCOMPARE(cells.cell(0, 1), QString());
    // A block smaller than the claimed last cell.
    const Variant small = Variant::fromArray(1, 2, {Variant::fromText("a"), Variant::fromText("b")});
    // The claimed last cell decides how far the fill walks, not the block's own size: columns 1
    // and 2 exist, and asking for column 3 fails.
    QCOMPARE(errorOf([&] { fillCellsFromBlock(cells, small, 1, 3, row, column, u'.'); }),
             QStringLiteral("Variant or safe array index out of bounds"));
}

// A block holds only its non-empty elements; the empty ones between still overwrite what
// an earlier import left in those cells, and the cells beyond the block keep their text.
void TestVariant::fillOfSparseBlockClearsEarlierTexts()
{
    CellStore cells;
    cells.setCell(1, 1, QStringLiteral("old B1"));
    cells.setCell(255, 65536, QStringLiteral("old IV65536"));
    cells.setCell(256, 2, QStringLiteral("beyond"));
    // Elements are keyed by their position counted from 0, row by row: (row - 1) * 256 + (column -
    // 1). The second key, 65536 * 256 - 2 = 16777214, is row 65536, column 255, which lands in
    // cell(254, 65536).
    const Variant block = Variant::fromSparseArray(
        65536, 256,
        {{0, Variant::fromText(QStringLiteral("A1"))}, {65536ull * 256 - 2, Variant::fromDouble(2.5)}});
    int row = 0;
    int column = 0;
    fillCellsFromBlock(cells, block, 65536, 256, row, column, u',');
    QCOMPARE(cells.cell(0, 1), QStringLiteral("A1"));
    QCOMPARE(cells.cell(1, 1), QString());
    QCOMPARE(cells.cell(254, 65536), QStringLiteral("2,5"));
    QCOMPARE(cells.cell(255, 65536), QString());
    QCOMPARE(cells.cell(256, 2), QStringLiteral("beyond"));
    QCOMPARE(cells.rowCount(), 65538);
    QCOMPARE(row, 65537);
    QCOMPARE(variantElement(block, 65536, 255).toDouble(), 2.5);
    QVERIFY(variantElement(block, 65536, 256).isEmpty());
}

// A worksheet's block reaching a value in XFD1048576 is filled from its values alone, with
// the grid and the error a walk over every position would give.
void TestVariant::fillOfWorksheetBlockVisitsItsValues()
{
    // The block spans 1048576 * 16384 = 17,179,869,184 positions but holds three values, so a fill
    // that looked at each position would not end in reasonable time.
    Worksheet sheet(QStringLiteral("Plan1"));
    sheet.addText(1, 1, QStringLiteral("x"));
    sheet.addNumber(1048576, 16384, 1.5);
    // Row 3 is added after row 1048576, so the values do not arrive in sheet order. The adding is
    // closed by finish() before the sheet is shared as const.
    sheet.addNumber(3, 3, 7);
    sheet.finish();
    const auto shared = std::make_shared<const Worksheet>(std::move(sheet));
    CellStore cells;
    // Both old texts lie in row 3 inside the block, where the sheet has a value at column 3 alone,
    // so they must be cleared: one before that value and one in the block's last column. Index
    // 16384 is one column past XFD and keeps its text.
    cells.setCell(1, 3, QStringLiteral("old B3"));
    cells.setCell(16383, 3, QStringLiteral("old XFD3"));
    cells.setCell(16384, 3, QStringLiteral("beyond"));
    int row = 0;
    int column = 0;
    fillCellsFromBlock(cells, Variant::fromWorksheetBlock(shared, 1, 1, 1048576, 16384), 1048576, 16384, row,
                       column, u',');
    QCOMPARE(cells.cell(0, 1), QStringLiteral("x"));
    QCOMPARE(cells.cell(1, 3), QString());
    QCOMPARE(cells.cell(2, 3), QStringLiteral("7"));
    QCOMPARE(cells.cell(16383, 3), QString());
    QCOMPARE(cells.cell(16384, 3), QStringLiteral("beyond"));
    QCOMPARE(cells.cell(16383, 1048576), QStringLiteral("1,5"));
    QCOMPARE(cells.rowCount(), 1048578);
    // Both variables end one past the last cell, as counters of a nested loop over the whole block
    // would, although the fill does not walk it.
    QCOMPARE(row, 1048577);
    QCOMPARE(column, 16385);

    // An error value far down stops the fill there, the rows before counted.
    Worksheet failing(QStringLiteral("Plan1"));
    failing.addText(1, 1, QStringLiteral("x"));
    failing.add(900000, 16000, CellValue::fromError(0x07));
    failing.finish();
    CellStore other;
    QVERIFY(errorOf([&] {
                fillCellsFromBlock(other,
                                   Variant::fromWorksheetBlock(std::make_shared<const Worksheet>(failing), 1, 1,
                                                               1048576, 16384),
                                   1048576, 16384, row, column, u',');
            }).contains("(Error)"));
    QCOMPARE(other.cell(0, 1), QStringLiteral("x"));
    QCOMPARE(row, 900000);
    QCOMPARE(column, 16000);
    // The last complete row is 899999, and 899999 + 2 = 900001; the failing row adds nothing.
    QCOMPARE(other.rowCount(), 900001);
}

// Each case sits just past one limit: 32,767 characters in a cell; 67,108,864 characters
// in the grid (2,048 cells of 32,767 fit, the 2,049th does not); 8,388,608 cell positions
// (512 rows reaching column XFD fit, the 513th does not).
void TestVariant::fillRefusesPastTheGridLimits_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("failingRow");

    QTest::newRow("a cell of 32,768 characters")
        << "Plan1" << 7 << 2 << 32768 << QStringLiteral("A célula B1 da planilha \"Plan1\" tem mais de 32.767 caracteres.")
        << 1;
    // 2,048 texts of 32,767 characters make 67,106,816, which fits; one more makes 67,139,583,
    // past 67,108,864. The refusal therefore comes at A2049, well before the 3,000 rows are
    // through.
    QTest::newRow("the grid's text")
        << "Dados" << 3000 << 1 << 32767
        << QStringLiteral("A planilha \"Dados\" tem mais de 67.108.864 caracteres de texto ao chegar à célula A2049, "
                          "mais do que o programa pode carregar.")
        << 2049;
    // A row counts up to its last value, so one character in column 16384 costs 16,384 positions:
    // 512 rows use up exactly 8,388,608. The sheet has no name here, and the message then leaves
    // the quoted name out.
    QTest::newRow("the grid's positions")
        << "" << 600 << 16384 << 1
        << QStringLiteral("A planilha ocupa mais de 8.388.608 posições de célula na grade ao chegar à célula XFD513 "
                          "(cada linha, até o seu último valor), mais do que o programa pode carregar.")
        << 513;
}

void TestVariant::fillRefusesPastTheGridLimits()
{
    QFETCH(QString, sheetName);
    QFETCH(int, rows);
    QFETCH(int, column);
    QFETCH(int, length);
    QFETCH(QString, message);
    QFETCH(int, failingRow);
    Worksheet sheet(sheetName);
    const QString text(length, u'x');
    for (int r = 1; r <= rows; ++r)
        sheet.addText(r, column, text);
    sheet.finish();
    CellStore cells;
    int row = 0;
    int filledColumn = 0;
    const Variant block = Variant::fromWorksheetBlock(std::make_shared<const Worksheet>(std::move(sheet)), 1, 1, rows, column);
    // Caught here instead of through errorOf because the error's kind is checked along with its
    // message.
    try {
        fillCellsFromBlock(cells, block, rows, column, row, filledColumn, u'.');
        QFAIL("no refusal");
    } catch (const Error& e) {
        QCOMPARE(e.message(), message);
        QCOMPARE(e.kind(), ErrorKind::TooLarge);
    }
    QCOMPARE(row, failingRow);
    QCOMPARE(cells.cell(column - 1, failingRow), QString()); // refused before it is written
    // The refusal does not undo the rows before it: the last text that fitted is still in the
    // grid. A failure in row 1 has no such row to look at.
    if (failingRow > 1)
        QCOMPARE(cells.cell(column - 1, failingRow - 1), text);
}

// Walks the order of calls an import needs: connect, open, activate the last cell of the first
// worksheet, read its row and column from the active cell, then take A1 up to that corner as one
// block.
void TestVariant::standInReadsUsedBlock()
{
    TExcelApplication app;
    app.Connect();
    app.Workbooks().Open(fixture("four_columns.xls"));
    const auto workbook = app.Workbooks().Item(1);
    const auto sheet = workbook->Worksheets().Item(1);
    // Activating is what gives the application an active cell; before that, asking for it is an
    // error, as standInNewestWorkbookIsItemOne shows.
    sheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    QCOMPARE(app.ActiveCell().Row(), 4);
    QCOMPARE(app.ActiveCell().Column(), 4);
    const Variant block = app.Range(QStringLiteral("A1"), app.Cells().Item(4, 4)).Value2();
    QVERIFY(block.array());
    QCOMPARE(block.array()->rows, 4);
    QCOMPARE(block.array()->columns, 4);
    QCOMPARE(variantElement(block, 1, 1).toText(), QStringLiteral("Cultivar A"));
    QCOMPARE(variantElement(block, 2, 2).type(), Variant::Type::Double);
    QCOMPARE(variantElement(block, 2, 2).toDouble(), 4.52);
    QCOMPARE(variantElement(block, 4, 4).toDouble(), 10.0);
    app.Quit();
    app.Disconnect();
    QVERIFY(!TExcelApplication::instanceRunning());
}

// Value2 of a range of one cell is the bare value, not a 1 by 1 array, so reading it through
// variantElement would fail.
void TestVariant::standInSingleCellIsScalar()
{
    TExcelApplication app;
    app.Connect();
    app.Workbooks().Open(fixture("single_cell.xls"));
    app.Workbooks().Item(1)->Worksheets().Item(1)->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    const Variant value = app.Range(QStringLiteral("A1"), app.Cells().Item(1, 1)).Value2();
    QCOMPARE(value.type(), Variant::Type::Text);
    QCOMPARE(value.toText(), QStringLiteral("só o nome"));
    // An error cell arrives as an error value.
    app.Workbooks().Open(fixture("error_value.xls"));
    // The workbook opened last is item 1, so this reaches error_value.xls although single_cell.xls
    // is still open.
    app.Workbooks().Item(1)->Worksheets().Item(1)->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    const Variant block = app.Range(QStringLiteral("A1"), app.Cells().Item(3, 4)).Value2();
    QCOMPARE(variantElement(block, 2, 3).type(), Variant::Type::Error);
    QCOMPARE(quint32(variantElement(block, 2, 3).errorCode()), 0x800A07D7u);
    app.Quit();
}

void TestVariant::standInEmptyFirstSheetIsExplained()
{
    // Only the first worksheet is imported: its being empty is said, and where the values are.
    TExcelApplication app;
    app.Connect();
    app.Workbooks().Open(QFINDTESTDATA("fixtures/xlwt_blank_first.xls")); // a formatted blank D4
    app.Workbooks().Open(fixture("empty_first_sheet.xls"));               // no values anywhere
    // xlwt_blank_first.xls was opened first and has moved to item 2. Its formatted blank cell does
    // not count as a value, so the sheet is still empty.
    const QString withData = errorOf(
        [&] { app.Workbooks().Item(2)->Worksheets().Item(1)->Cells().SpecialCells(xlCellTypeLastCell); });
    const auto sheets = app.Workbooks().Item(1)->Worksheets();
    const QString allEmpty = errorOf([&] { sheets.Item(1)->Cells().SpecialCells(xlCellTypeLastCell); });
    const QString noThird = errorOf([&] { sheets.Item(3); });
    // The messages are gathered before quitting and compared after it. A failing QCOMPARE returns
    // from the test at once, and in this order it leaves no instance running for the next one.
    app.Quit();
    QCOMPARE(withData,
             QStringLiteral("A primeira planilha da pasta (\"Em branco\") não contém valores, e só a "
                            "primeira planilha é lida; os dados estão na planilha \"Dados\": "
                            "coloque-a em primeiro lugar, salve o arquivo e tente de novo"));
    QCOMPARE(allEmpty,
             QStringLiteral("A primeira planilha da pasta (\"Vazia\") não contém valores, e só a primeira "
                            "planilha é lida"));
    QCOMPARE(noThird, QStringLiteral("Invalid index"));

    // Any other empty worksheet ends at A1, as in the spreadsheet program.
    TExcelApplication again;
    again.Connect();
    again.Workbooks().Open(QFINDTESTDATA("fixtures/formulas.xls"));
    again.Workbooks().Item(1)->Worksheets().Item(3)->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    const int row = again.ActiveCell().Row();
    const int column = again.ActiveCell().Column();
    const Variant value = again.Range(QStringLiteral("A1"), again.Cells().Item(1, 1)).Value2();
    again.Quit();
    QCOMPARE(row, 1);
    QCOMPARE(column, 1);
    QVERIFY(value.isEmpty());
}

void TestVariant::standInOpenFailureKeepsReaderMessage()
{
    TExcelApplication app;
    app.Connect();
    // The process id in the name makes it practically certain that no such file exists in the
    // temporary directory.
    const QString missing = QDir::temp().filePath(
        QStringLiteral("no-such-workbook-%1.xls").arg(QCoreApplication::applicationPid()));
    const QString message = errorOf([&] { app.Workbooks().Open(missing); });
    QVERIFY2(message != QStringLiteral("<no error>"), qPrintable(message));
    QVERIFY(!message.endsWith(u'.'));
    QCOMPARE(app.Workbooks().Count(), 0);
    app.Disconnect();
    // Not asked to quit: the instance stays for the next connection.
    QVERIFY(TExcelApplication::instanceRunning());
    // This connects to the instance left behind above just to quit it, so the tests that follow
    // start without one.
    TExcelApplication again;
    again.Connect();
    again.Quit();
}

void TestVariant::standInQuitClosesWorkbooksButKeepsObjects()
{
    TExcelApplication app;
    app.Connect();
    app.Workbooks().Open(fixture("two_rows.xls"));
    const auto workbook = app.Workbooks().Item(1);
    const auto sheet = workbook->Worksheets().Item(1);
    sheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    const Variant block = app.Range(QStringLiteral("A1"), app.Cells().Item(2, 4)).Value2();
    app.Quit();
    QVERIFY(!TExcelApplication::instanceRunning());
    // The references survive the quit, with their names and last cells; talking to the
    // application fails, and so does reading values the closed workbook no longer has.
    QCOMPARE(sheet->Cells().SpecialCells(xlCellTypeLastCell).Row(), 2);
    QCOMPARE(sheet->Cells().SpecialCells(xlCellTypeLastCell).Column(), 4);
    QCOMPARE(sheet->Name(), QStringLiteral("Plan1"));
    // Row, column and name are still known to the objects after the quit, but a cell's value has
    // to come from the workbook, which is closed.
    QCOMPARE(errorOf([&] { sheet->Cells().Item(1, 1).Value2(); }),
             QStringLiteral("The object invoked has disconnected from its clients"));
    // A block read before the quit keeps its values.
    QCOMPARE(variantElement(block, 2, 1).toText(), QStringLiteral("Linhagem Y"));
    QCOMPARE(variantElement(block, 2, 2).toDouble(), 10.0);
    QCOMPARE(errorOf([&] { app.Workbooks(); }),
             QStringLiteral("The object invoked has disconnected from its clients"));
    QCOMPARE(errorOf([&] { sheet->Cells().Activate(); }),
             QStringLiteral("The object invoked has disconnected from its clients"));
    // Quitting and disconnecting fail differently: after Quit the reference is still there but its
    // application is gone; after Disconnect there is no reference at all.
    app.Disconnect();
    QCOMPARE(errorOf([&] { app.Workbooks(); }),
             QStringLiteral("Not connected to the spreadsheet application"));
}

void TestVariant::standInNewestWorkbookIsItemOne()
{
    TExcelApplication app;
    app.Connect();
    app.Workbooks().Open(fixture("four_columns.xls"));
    app.Workbooks().Open(fixture("two_rows.xls"));
    QCOMPARE(app.Workbooks().Count(), 2);
    QVERIFY(app.Workbooks().Item(1)->FullName().endsWith(QStringLiteral("two_rows.xls")));
    QCOMPARE(errorOf([&] { app.Workbooks().Item(3); }), QStringLiteral("Invalid index"));
    // The argument is evaluated before Range is called, so the missing active cell is reported and
    // the bad reference "1A" is not reached. Once a cell is activated, the same call gets as far
    // as Range and fails on the reference.
    QCOMPARE(errorOf([&] { app.Range(QStringLiteral("1A"), app.ActiveCell()); }),
             QStringLiteral("Unable to get the ActiveCell property of the Application class"));
    app.Workbooks().Item(1)->Worksheets().Item(1)->Cells().SpecialCells(xlCellTypeLastCell).Activate();
    QCOMPARE(errorOf([&] { app.Range(QStringLiteral("1A"), app.ActiveCell()); }),
             QStringLiteral("Method 'Range' of object '_Application' failed"));
    // The corner reference may be in lower case, and B2 with A1 gives the same 2 by 2 block as A1
    // with B2, so element (2, 2) is still B2.
    const Variant block = app.Range(QStringLiteral("b2"), app.Cells().Item(1, 1)).Value2();
    QCOMPARE(block.array()->rows, 2);                       // corners in any order
    QCOMPARE(variantElement(block, 2, 2).toDouble(), 10.0); // B2 of "Linhagem Y"
    app.Quit();
}

QTEST_GUILESS_MAIN(TestVariant)
#include "tst_variant.moc"
