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

const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray xlsx(const QByteArray& cells)
{
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"" + relNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + mainNs +
                                "\" xmlns:r=\"" + relNs +
                                "\"><sheets><sheet name=\"Plan1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"" + relNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + mainNs +
                             "\"><sheetData><row r=\"1\">" + cells + "</row></sheetData></worksheet>";
    return varnel::fuzz::storedZip({{"[Content_Types].xml", types},
                                    {"_rels/.rels", rels},
                                    {"xl/workbook.xml", workbook},
                                    {"xl/_rels/workbook.xml.rels", workbookRels},
                                    {"xl/worksheets/sheet1.xml", sheet}});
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
