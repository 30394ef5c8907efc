// SPDX-License-Identifier: GPL-3.0-or-later
// Cells that refer to the shared strings keep an index into the workbook's one table: every
// sheet reads the same texts through it, a copied sheet keeps them after the workbook is
// gone, and a formula's result written over such a cell is its own text.
#include "PackageBuilder.h"
#include "sheet/package/XlsxWorkbook.h"

#include <QTest>
#include <optional>

using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::Worksheet;
using varnel::sheet::XlsxReader;

namespace {

QByteArray twoSheetsSharingTexts()
{
    const QByteArray mainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
        "PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
    const QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Type=\"" + relNs +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook = "<workbook " + mainNs + " xmlns:r=\"" + relNs +
                                "\"><sheets><sheet name=\"A\" sheetId=\"1\" "
                                "r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    const QByteArray workbookRels = "<Relationships><Relationship Id=\"rId1\" Type=\"" + relNs +
                                    "/worksheet\" Target=\"worksheets/a.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                    relNs + "/worksheet\" Target=\"worksheets/b.xml\"/><Relationship Id=\"rId3\" "
                                    "Type=\"" + relNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                    "</Relationships>";
    const QByteArray strings = "<sst " + mainNs + "><si><t>Cultivar Á</t></si><si><r><t>Cultivar </t></r><r><t>B"
                               "</t></r></si></sst>";
    // Sheet A: both texts, and a formula whose stored result is a shared text; D1's formula has
    // no result, so every formula is computed and C1's result replaces the shared text.
    const QByteArray sheetA = "<worksheet " + mainNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                              "<c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><f>\"x\"&amp;\"y\"</f><v>0</v>"
                              "</c><c r=\"D1\"><f>1+1</f></c></row></sheetData></worksheet>";
    const QByteArray sheetB = "<worksheet " + mainNs + "><sheetData><row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>"
                              "</row></sheetData></worksheet>";
    return varnel::fuzz::storedZip({{"[Content_Types].xml", types},
                                    {"_rels/.rels", rels},
                                    {"xl/workbook.xml", workbook},
                                    {"xl/_rels/workbook.xml.rels", workbookRels},
                                    {"xl/sharedStrings.xml", strings},
                                    {"xl/worksheets/a.xml", sheetA},
                                    {"xl/worksheets/b.xml", sheetB}});
}

QString textAt(const Worksheet& sheet, int row, int column)
{
    const CellValue value = sheet.value(row, column);
    return value.kind == CellValue::Kind::Text ? value.text : QStringLiteral("<not text>");
}

} // namespace

class TestXlsxSharedTexts : public QObject
{
    Q_OBJECT

private slots:
    void everySheetReadsTheTable()
    {
        const Workbook book = XlsxReader::read(twoSheetsSharingTexts());
        QCOMPARE(textAt(book.worksheet(0), 1, 1), QStringLiteral("Cultivar B"));
        QCOMPARE(textAt(book.worksheet(0), 1, 2), QStringLiteral("Cultivar Á"));
        QCOMPARE(textAt(book.worksheet(1), 2, 1), QStringLiteral("Cultivar Á"));
    }

    void formulaResultOverASharedText()
    {
        const Workbook book = XlsxReader::read(twoSheetsSharingTexts());
        QCOMPARE(textAt(book.worksheet(0), 1, 3), QStringLiteral("xy"));
    }

    void aCopiedSheetOutlivesItsWorkbook()
    {
        std::optional<Workbook> book = XlsxReader::read(twoSheetsSharingTexts());
        const Worksheet sheet = book->worksheet(1);
        book.reset();
        QCOMPARE(textAt(sheet, 2, 1), QStringLiteral("Cultivar Á"));
        const auto& cells = sheet.cells();
        QCOMPARE(cells.size(), std::size_t(1));
        QCOMPARE(sheet.text(cells[0]), QStringLiteral("Cultivar Á"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxSharedTexts)
#include "tst_xlsxsharedtexts.moc"
