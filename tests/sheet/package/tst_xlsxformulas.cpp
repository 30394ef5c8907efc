// SPDX-License-Identifier: GPL-3.0-or-later
// Stored formula results in .xlsx: trusted while the workbook bears no mark against them;
// once one formula is stored without its result, every formula is computed.

#include "PackageBuilder.h"
#include "sheet/package/XlsxWorkbook.h"

#include <QTest>

using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::XlsxReader;
using Kind = CellValue::Kind;

namespace {

QByteArray xlsx(const QByteArray& cells)
{
    return varnel::fuzz::singleSheetXlsx(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">" +
        cells + "</row></sheetData></worksheet>");
}

} // namespace

class TestXlsxFormulas : public QObject
{
    Q_OBJECT

private slots:
    void staleResultsComputedOnceOneIsMissing_data();
    void staleResultsComputedOnceOneIsMissing();
};

void TestXlsxFormulas::staleResultsComputedOnceOneIsMissing_data()
{
    // A1 holds 2+3 with the stale result 4; B1 holds 2*3, without its result when `missing`;
    // C1 holds PI(), which the engine does not compute, with the result 3.25.
    QTest::addColumn<bool>("missing");
    QTest::addColumn<double>("a1");
    QTest::addColumn<bool>("c1Kept");
    QTest::newRow("one stored without its result") << true << 5.0 << false;
    QTest::newRow("every result stored") << false << 4.0 << true;
}

void TestXlsxFormulas::staleResultsComputedOnceOneIsMissing()
{
    QFETCH(bool, missing);
    QFETCH(double, a1);
    QFETCH(bool, c1Kept);

    const QByteArray cells = "<c r=\"A1\"><f>2+3</f><v>4</v></c>" +
                             QByteArray(missing ? "<c r=\"B1\"><f>2*3</f></c>" : "<c r=\"B1\"><f>2*3</f><v>6</v></c>") +
                             "<c r=\"C1\"><f>PI()</f><v>3.25</v></c>";
    const Workbook book = XlsxReader::read(xlsx(cells));
    const auto& sheet = book.worksheet(0);
    QCOMPARE(sheet.value(1, 1).kind, Kind::Number);
    QCOMPARE(sheet.value(1, 1).number, a1);
    QCOMPARE(sheet.value(1, 2).number, 6.0);
    if (c1Kept) {
        QCOMPARE(sheet.value(1, 3).number, 3.25);
    } else {
        QCOMPARE(sheet.value(1, 3).kind, Kind::Uncalculated); // refused by the import, naming C1
    }
}

QTEST_GUILESS_MAIN(TestXlsxFormulas)
#include "tst_xlsxformulas.moc"
