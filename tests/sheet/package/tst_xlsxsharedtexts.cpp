// SPDX-License-Identifier: GPL-3.0-or-later
// Cells that refer to the shared strings keep an index into the workbook's one table: every
// sheet reads the same texts through it, a copied sheet keeps them after the workbook is
// gone, and a formula's result written over such a cell is its own text. The table holds
// each text as written, escapes decoded, however many there are.
#include "core/Errors.h"
#include "PackageBuilder.h"
#include "sheet/package/XlsxWorkbook.h"

#include <QTest>
#include <optional>

using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::Worksheet;
using varnel::sheet::XlsxReader;

namespace {

const QByteArray mainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A workbook of the sheets given (a name and the worksheet part's XML each, in order) and
// one table of shared strings.
QByteArray packageOf(const QByteArray& strings, const QList<std::pair<QByteArray, QByteArray>>& sheets)
{
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray entries;
    QByteArray relationships = "<Relationships><Relationship Id=\"rIdS\" Type=\"" + relNs +
                               "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::vector<std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
         "PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + relNs +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings}};
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        entries += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + relNs +
                         "/worksheet\" Target=\"worksheets/s" + n + ".xml\"/>";
        parts.push_back({"xl/worksheets/s" + n + ".xml", sheets[i].second});
    }
    parts.push_back({"xl/workbook.xml", "<workbook " + mainNs + " xmlns:r=\"" + relNs + "\"><sheets>" +
                                            entries + "</sheets></workbook>"});
    parts.push_back({"xl/_rels/workbook.xml.rels", relationships + "</Relationships>"});
    return varnel::fuzz::storedZip(parts);
}

QByteArray twoSheetsSharingTexts()
{
    const QByteArray strings = "<sst " + mainNs + "><si><t>Cultivar Á</t></si><si><r><t>Cultivar </t></r><r><t>B"
                               "</t></r></si></sst>";
    // Sheet A: both texts, and a formula whose stored result is a shared text; D1's formula has
    // no result, so every formula is computed and C1's result replaces the shared text.
    const QByteArray sheetA = "<worksheet " + mainNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                              "<c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><f>\"x\"&amp;\"y\"</f><v>0</v>"
                              "</c><c r=\"D1\"><f>1+1</f></c></row></sheetData></worksheet>";
    const QByteArray sheetB = "<worksheet " + mainNs + "><sheetData><row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>"
                              "</row></sheetData></worksheet>";
    return packageOf(strings, {{"A", sheetA}, {"B", sheetB}});
}

// One sheet whose column A refers to each of `items` (the contents of an <si>) in order.
QByteArray oneSheetOfSharedTexts(const QByteArrayList& items)
{
    QByteArray strings = "<sst " + mainNs + ">";
    QByteArray sheet = "<worksheet " + mainNs + "><sheetData>";
    for (qsizetype i = 0; i < items.size(); ++i) {
        strings += "<si>" + items[i] + "</si>";
        sheet += "<row r=\"" + QByteArray::number(i + 1) + "\"><c r=\"A" + QByteArray::number(i + 1) +
                 "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c></row>";
    }
    strings += "</sst>";
    sheet += "</sheetData></worksheet>";
    return packageOf(strings, {{"A", sheet}});
}

QString readError(const QByteArray& package)
{
    try {
        XlsxReader::read(package);
    } catch (const varnel::Error& e) {
        return e.message();
    }
    return QStringLiteral("<read>");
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

    void textsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("<t>Cultivar 1</t>") << QStringLiteral("Cultivar 1");
        QTest::newRow("empty") << QByteArray("<t/>") << QString();
        QTest::newRow("byte order mark kept")
            << QByteArray("<t>\xEF\xBB\xBFIAC</t>") << QStringLiteral("\uFEFFIAC");
        QTest::newRow("outside the BMP")
            << QByteArray("<t>milho \xF0\x9F\x8C\xBD</t>") << QString::fromUtf8("milho \xF0\x9F\x8C\xBD");
        QTest::newRow("escapes decoded")
            << QByteArray("<t>a_x000D_b_x00e9_</t>") << QStringLiteral("a\rb\u00e9");
        QTest::newRow("escape split across runs")
            << QByteArray("<r><t>_x00</t></r><r><t>41_</t></r>") << QStringLiteral("A");
        QTest::newRow("not an escape")
            << QByteArray("<t>_xZZ41_ _x41_</t>") << QStringLiteral("_xZZ41_ _x41_");
        QTest::newRow("phonetic run left out")
            << QByteArray("<t>Arroz</t><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh>") << QStringLiteral("Arroz");
    }

    void textsAsWritten()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, expected);
        // Between two others, so that the table's positions before and after it count too.
        const Workbook book =
            XlsxReader::read(oneSheetOfSharedTexts({"<t>antes</t>", item, "<t>depois</t>"}));
        const Worksheet& sheet = book.worksheet(0);
        QCOMPARE(textAt(sheet, 1, 1), QStringLiteral("antes"));
        QCOMPARE(textAt(sheet, 2, 1), expected);
        QCOMPARE(textAt(sheet, 3, 1), QStringLiteral("depois"));
    }

    // Enough texts to take the table over several of its blocks, and early on the longest a
    // cell may hold, in two-byte characters, which needs more room than a first block has.
    void aLargeTable()
    {
        QByteArrayList items;
        QStringList expected;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray name = "Cultivar " + QByteArray::number(i) + (i % 7 == 0 ? " \xC3\x81" : "");
            items.append(i == 3 ? "<t>" + QByteArray("\xC3\xA9").repeated(32767) + "</t>"
                                : "<t>" + name + "</t>");
            expected.append(i == 3 ? QString(32767, u'\u00e9') : QString::fromUtf8(name));
        }
        const Workbook book = XlsxReader::read(oneSheetOfSharedTexts(items));
        const Worksheet& sheet = book.worksheet(0);
        QCOMPARE(sheet.cells().size(), std::size_t(items.size()));
        for (const Worksheet::Cell& cell : sheet.cells()) {
            if (sheet.text(cell) != expected[cell.row - 1])
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(cell.row)));
        }
    }

    // The table is read beside the first sheet; whatever else is wrong, its own fault is
    // the one reported, as when it was read first, and a cell past its end is the cell's.
    void faultsInReadingOrder_data()
    {
        const QByteArray goodStrings = "<sst " + mainNs + "><si><t>Cultivar</t></si></sst>";
        const QByteArray badStrings = "<sst " + mainNs + "><si><t>Cultivar</si></sst>";
        const QByteArray goodSheet = "<worksheet " + mainNs +
                                     "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\">"
                                     "<v>0</v></c></row></sheetData></worksheet>";
        const QByteArray pastTheTable =
            "<worksheet " + mainNs +
            "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\">"
            "<v>0</v></c></row><row r=\"7\"><c r=\"B7\" t=\"s\"><v>1</v></c></row>"
            "</sheetData></worksheet>";
        const QByteArray badSheet = "<worksheet " + mainNs +
                                    "><sheetData><row r=\"1\"><c r=\"A1\"><v>1,5</v>"
                                    "</c></row></sheetData></worksheet>";
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("says");
        QTest::newRow("table and sheet faulty")
            << packageOf(badStrings, {{"A", badSheet}}) << QStringLiteral("xl/sharedStrings.xml");
        QTest::newRow("table faulty, no sheets")
            << packageOf(badStrings, {}) << QStringLiteral("xl/sharedStrings.xml");
        QTest::newRow("table faulty, sheet fine")
            << packageOf(badStrings, {{"A", goodSheet}}) << QStringLiteral("xl/sharedStrings.xml");
        QTest::newRow("sheet faulty")
            << packageOf(goodStrings, {{"A", badSheet}}) << QStringLiteral("\"1,5\"");
        QTest::newRow("cell past the table") << packageOf(goodStrings, {{"A", pastTheTable}})
                                             << QStringLiteral("B7 refers to a missing shared string");
        QTest::newRow("cell past the largest table")
            << packageOf(goodStrings, {{"A", QByteArray(goodSheet).replace("<v>0<", "<v>4194304<")}})
            << QStringLiteral("A1 refers to a missing shared string");
    }

    void faultsInReadingOrder()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, says);
        const QString message = readError(package);
        QVERIFY2(message.contains(says), qPrintable(message));
    }

    void aCopiedSheetOutlivesItsWorkbook()
    {
        std::optional<Workbook> book = XlsxReader::read(twoSheetsSharingTexts());
        const Worksheet sheet = book->worksheet(1);
        book.reset();
        QCOMPARE(textAt(sheet, 2, 1), QStringLiteral("Cultivar Á"));
        const auto& cells = sheet.cells();
        QCOMPARE(cells.size(), std::size_t(1));
        QCOMPARE(sheet.text(cells[0]).toString(), QStringLiteral("Cultivar Á"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxSharedTexts)
#include "tst_xlsxsharedtexts.moc"
