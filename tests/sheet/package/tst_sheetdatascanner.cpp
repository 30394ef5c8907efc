// SPDX-License-Identifier: GPL-3.0-or-later
// The worksheet scanner: which parts it reads itself and which it hands to libxml2, that
// what it reads is what libxml2 reads (the differential fuzz target's own check), and that
// a hand-over part way through a sheet leaves the workbook as libxml2 alone would.
#include "Harnesses.h"
#include "PackageBuilder.h"
#include "core/Errors.h"
#include "sheet/package/XlsxWorkbook.h"

#include <QTest>

using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::XlsxReader;

namespace {

const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<dimension ref=\"A1:B2\"/>";
// An element follows the cells here, so whoever reads the part must carry on correctly past the
// end of sheetData.
const QByteArray tail = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\"/></worksheet>";

// The caller supplies the sheetData tags itself, which lets a case give them spaces, declare
// namespaces on them, write two of them or put a comment in front.
QByteArray sheet(const QByteArray& sheetData)
{
    return head + sheetData + tail;
}

// The workbook's first sheet cell by cell, or the message that refused it.
QString readOut(const QByteArray& part)
{
    // A refusal becomes text like any other result, so two readings can be compared with one
    // QCOMPARE whether they succeed or fail. Exceptions of other types are not caught.
    try {
        const Workbook book = XlsxReader::read(varnel::fuzz::singleSheetXlsx(part));
        const auto& sheet = book.worksheet(0);
        QString out;
        for (const auto& cell : sheet.cells()) {
            const CellValue value = sheet.value(cell);
            // Each cell gives row,column:kind:number|text|boolean|error code, so a difference in
            // any of these shows, even in a field the cell's kind does not use. Seventeen
            // significant digits tell any two different doubles apart, where the default six would
            // hide small differences.
            out += QStringLiteral("%1,%2:%3:%4|%5|%6|%7; ")
                       .arg(cell.row)
                       .arg(cell.column)
                       .arg(int(value.kind))
                       .arg(value.number, 0, 'g', 17)
                       .arg(value.text)
                       .arg(value.boolean)
                       .arg(value.errorCode);
        }
        // A sheet without cells gives an empty string, which cellsInOneCallReadAsByLibxml2
        // rejects.
        return out;
    } catch (const varnel::Error& e) {
        return QStringLiteral("refused: ") + e.message();
    }
}

// The harness takes the bare worksheet part, not a package, whereas readOut wraps the same bytes
// in an .xlsx first. The length is passed along, so the bytes need no terminator.
SheetDataVerdict verdictOf(const QByteArray& part)
{
    return fuzzSheetDataScanner(reinterpret_cast<const std::uint8_t*>(part.constData()), std::size_t(part.size()));
}

} // namespace

// QTest carries column values in a QVariant, which has to know the enum as a metatype. The macro
// belongs at global scope and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(SheetDataVerdict)

class TestSheetDataScanner : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds the data for a test by its name plus _data, so the two slots of such a pair must
    // be renamed together.
    void readsOrHandsOver_data();
    void readsOrHandsOver();
    void handOverKeepsEachCellOnce();
    void faultsAreLocatedByLibxml2();
    void cellsInOneCallReadAsByLibxml2_data();
    void cellsInOneCallReadAsByLibxml2();
};

void TestSheetDataScanner::readsOrHandsOver_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<SheetDataVerdict>("verdict");
    const auto scanned = SheetDataVerdict::Scanned;
    const auto handedOver = SheetDataVerdict::HandedOver;

    // What spreadsheets write: read by the scanner, and read as libxml2 reads it.
    QTest::newRow("LibreOffice's rows and cells")
        << sheet("<sheetData><row r=\"1\" spans=\"1:2\" s=\"1\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\">"
                 "<c r=\"A1\" s=\"0\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"0\" t=\"n\"><v>10.37</v></c></row>"
                 "</sheetData>")
        << scanned;
    // This covers the five predefined entities and both decimal and hexadecimal references;
    // U+1F600 takes four bytes in UTF-8. A tab written as &#9; in an attribute stays a tab, while
    // a literal one would become a space.
    QTest::newRow("references in text and attributes")
        << sheet("<sheetData><row r='1'><c r=\"A1\" t=\"inlineStr\"><is><t>P&amp;D &lt;1&gt; &#233;&#x1F600; "
                 "&quot;&apos;</t></is></c><c r=\"B1\" t=\"str\" x=\"&#9;&lt;\"><f>\"a\"&amp;\"b\"</f><v>ab</v>"
                 "</c></row></sheetData>")
        << scanned;
    // XML turns both \r\n and a lone \r into one \n, so the text reads a\nb\nc\n. In an attribute
    // the line end then becomes a space, which makes ht "1 2".
    QTest::newRow("line ends and tabs, in text and attributes")
        << sheet("<sheetData>\r\n<row r=\"1\"\r\n\tht=\"1\r\n2\">\r\n\t<c r=\"A1\" t=\"inlineStr\"><is><t>a\r\nb\rc"
                 "\n</t></is></c>\r\n</row>\r\n</sheetData>")
        << scanned;
    QTest::newRow("space around = and before >")
        << sheet("<sheetData ><row r = \"1\" ><c r=\"A1\"  ><v>1</v ></c\n></row></sheetData >") << scanned;
    // The first four cells leave the plain form only after their value: with a formula, a space
    // inside the end tag, a space before it, and an extra element. The fifth is plain again, to
    // show that scanning resumes properly.
    QTest::newRow("cells that start as a value alone and go on")
        << sheet("<sheetData><row><c><v>1</v><f>A2</f></c><c><v>2</v></c ><c><v>3</v> </c><c><v>4</v><x/></c>"
                 "<c><v>5</v></c></row></sheetData>")
        << scanned;
    QTest::newRow("empty sheetData") << sheet("<sheetData/>") << scanned;
    QTest::newRow("UTF-8 byte order mark, encoding in single quotes")
        << QByteArray("\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><worksheet><sheetData><row><c><v>1</v>"
                      "</c></row></sheetData></worksheet>")
        << scanned;
    // The same comment among the cells would cause a hand-over; past the end tag of sheetData it
    // does not.
    QTest::newRow("a comment after the cells is libxml2's")
        << sheet("<sheetData><row r=\"1\"/></sheetData><!-- kept by libxml2 -->") << scanned;
    QTest::newRow("unprefixed names nested anyhow")
        << sheet("<sheetData><row><x><y><z/></y></x></row></sheetData>") << scanned;

    // What the scanner leaves to libxml2, whether libxml2 then reads the part or refuses it.
    QTest::newRow("comment among the cells")
        << sheet("<sheetData><row r=\"1\"><!-- note --><c r=\"A1\"><v>1</v></c></row></sheetData>") << handedOver;
    QTest::newRow("CDATA") << sheet("<sheetData><row><c t=\"inlineStr\"><is><t><![CDATA[<x>]]></t></is></c></row>"
                                    "</sheetData>")
                           << handedOver;
    QTest::newRow("processing instruction")
        << sheet("<sheetData><?keep this?><row r=\"1\"/></sheetData>") << handedOver;
    // A plain search for the tag's text would stop inside the comment and read row 9 instead of
    // row 1.
    QTest::newRow("the tag inside a comment before it")
        << sheet("<!-- <sheetData><row r=\"9\"/></sheetData> --><sheetData><row r=\"1\"/></sheetData>")
        << handedOver;
    QTest::newRow("prefixed elements")
        << QByteArray("<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row r=\"1\"/></x:sheetData></x:worksheet>")
        << handedOver;
    QTest::newRow("a prefixed cell")
        << sheet("<sheetData xmlns:y=\"urn:y\"><row><y:c r=\"A1\"><v>2</v></y:c></row></sheetData>") << handedOver;
    // To XML, y:r and r are two different attributes, and a prefix may be declared later in the
    // same tag than it is used.
    QTest::newRow("a prefixed attribute")
        << sheet("<sheetData><row><c y:r=\"B1\" r=\"A1\" xmlns:y=\"urn:y\"><v>2</v></c></row></sheetData>")
        << handedOver;
    // The new default namespace applies to the row and everything in it, so these are no longer
    // spreadsheet elements although their names look the same.
    QTest::newRow("a namespace declared among the cells")
        << sheet("<sheetData><row xmlns=\"urn:other\"><c><v>2</v></c></row></sheetData>") << handedOver;
    // The single byte E9 is é in Latin-1 but does not form a character in UTF-8.
    QTest::newRow("Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row><c t=\"inlineStr\">"
                      "<is><t>caf\xE9</t></is></c></row></sheetData></worksheet>")
        << handedOver;
    QTest::newRow("document type") << QByteArray("<!DOCTYPE worksheet [<!ENTITY e \"x\">]><worksheet><sheetData>"
                                                 "<row><c><v>&e;</v></c></row></sheetData></worksheet>")
                                   << handedOver;
    // XML predefines five entities, and nbsp, known from HTML, is not among them.
    QTest::newRow("entity not predefined")
        << sheet("<sheetData><row><c><v>&nbsp;</v></c></row></sheetData>") << handedOver;
    QTest::newRow("two sheetData")
        << sheet("<sheetData><row r=\"1\"/></sheetData><sheetData><row r=\"2\"/></sheetData>") << handedOver;
    QTest::newRow("tags that do not match")
        << sheet("<sheetData><row><c><v>1</c></v></row></sheetData>") << handedOver;
    QTest::newRow("repeated attribute") << sheet("<sheetData><row r=\"1\" r=\"2\"/></sheetData>") << handedOver;
    QTest::newRow("attributes not set apart")
        << sheet("<sheetData><row r=\"1\"spans=\"1:2\"/></sheetData>") << handedOver;
    QTest::newRow("]]> in text") << sheet("<sheetData><row><c><v>a]]>b</v></c></row></sheetData>") << handedOver;
    // C3 opens a two-byte sequence, but 28 is an ordinary "(" and not a continuation byte, which
    // would lie between 80 and BF.
    QTest::newRow("bad UTF-8") << sheet("<sheetData><row><c><v>\xC3\x28</v></c></row></sheetData>") << handedOver;
    // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate")
        << sheet("<sheetData><row><c><v>\xED\xA0\x80</v></c></row></sheetData>") << handedOver;
    QTest::newRow("control character") << sheet("<sheetData><row><c><v>a\x01</v></c></row></sheetData>")
                                       << handedOver;
    QTest::newRow("character reference XML does not allow")
        << sheet("<sheetData><row><c><v>&#1;</v></c></row></sheetData>") << handedOver;
    // The tags match, so depth alone decides. Four levels under sheetData (row, x, y, z) are
    // scanned in an earlier case and twenty are not; the limit lies between.
    QTest::newRow("nested deeper than the scanner goes")
        << sheet("<sheetData>" + QByteArray("<a>").repeated(20) + QByteArray("</a>").repeated(20) + "</sheetData>")
        << handedOver;
    QTest::newRow("cut short") << QByteArray(head + "<sheetData><row><c><v>1</v></c>") << handedOver;
    QTest::newRow("no sheetData") << QByteArray(head + tail) << handedOver;
}

void TestSheetDataScanner::readsOrHandsOver()
{
    QFETCH(QByteArray, part);
    QFETCH(SheetDataVerdict, verdict);
    QCOMPARE(verdictOf(part), verdict);
}

// A formula and a number before the scanner hands over, the same after: each reaches the
// workbook once, and the formula is computed once.
void TestSheetDataScanner::handOverKeepsEachCellOnce()
{
    // The formulas carry no stored results, so 6 for A1 and 5 for A2 (B1 + 1 = 4 + 1) can come
    // only from computing them.
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><f>2*3</f></c><c r=\"B1\"><v>4</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><f>B1+1</f></c><c r=\"B2\"><v>7</v></c></row>";
    const QByteArray scanned = sheet("<sheetData>" + rows + "</sheetData>");
    // The comment stands after the last row, so all four cells have gone by when the scanner meets
    // it.
    const QByteArray handedOver = sheet("<sheetData>" + rows + "<!-- hands over here --></sheetData>");
    // Both verdicts are checked first; otherwise the loop below could take the same route twice
    // and prove nothing about the hand-over.
    QCOMPARE(verdictOf(scanned), SheetDataVerdict::Scanned);
    QCOMPARE(verdictOf(handedOver), SheetDataVerdict::HandedOver);

    for (const QByteArray& part : {scanned, handedOver}) {
        const Workbook book = XlsxReader::read(varnel::fuzz::singleSheetXlsx(part));
        const auto& cells = book.worksheet(0).cells();
        // The count would reveal a cell kept twice, which looking up values by row and column
        // might not.
        QCOMPARE(cells.size(), std::size_t(4));
        const auto& sheet = book.worksheet(0);
        QCOMPARE(sheet.value(1, 1).kind, CellValue::Kind::Number);
        QCOMPARE(sheet.value(1, 1).number, 6.0);
        QCOMPARE(sheet.value(1, 2).number, 4.0);
        QCOMPARE(sheet.value(2, 1).number, 5.0);
        QCOMPARE(sheet.value(2, 2).number, 7.0);
    }
}

// A cell the reader refuses makes the scanner hand over, so that the message names the
// line libxml2 found it on (the fourth here), as it did before there was a scanner.
void TestSheetDataScanner::faultsAreLocatedByLibxml2()
{
    const QByteArray part = sheet("<sheetData>\n<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n"
                                  "<row r=\"2\"><c r=\"B2\"><v>abc</v></c></row>\n</sheetData>");
    try {
        XlsxReader::read(varnel::fuzz::singleSheetXlsx(part));
        // Without this, a read that wrongly succeeds would leave the try block and pass.
        QFAIL("a cell that holds no number was read");
    } catch (const varnel::Error& e) {
        // The expected text stops before the column number, so the test fixes the line but not the
        // column.
        QVERIFY2(e.message().startsWith(
                     "A parte xl/worksheets/sheet1.xml está danificada: the cell B2 holds \"abc\", which is not "
                     "a number (linha 4, coluna "),
                 qPrintable(e.message()));
    }
}

// A cell written <c ...><v>value</v></c> reaches the reader in one call from the scanner;
// libxml2 gives it as five events. Each form is read through the scanner and, with a
// comment ahead of the cells that makes it hand over at once, through libxml2 alone: the
// same cells or the same refusal.
void TestSheetDataScanner::cellsInOneCallReadAsByLibxml2_data()
{
    QTest::addColumn<QByteArray>("cells");
    // Cells and rows without an r attribute get their place by counting, and the count must come
    // out alike on both routes.
    QTest::newRow("numbers, placed and not")
        << QByteArray("<row r=\"2\"><c r=\"B2\" s=\"3\"><v>10.37</v></c><c><v>-1.5E-3</v></c>"
                      "<c r=\"E2\" t=\"n\"><v>9</v></c></row><row><c><v>4</v></c></row>");
    QTest::newRow("every type a value can have")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>texto</v></c><c r=\"B1\" t=\"b\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"e\"><v>#N/A</v></c><c r=\"D1\" t=\"d\"><v>2024-02-29</v></c>"
                      "<c r=\"E1\" t=\"inlineStr\"><v>ignored</v></c><c r=\"F1\" t=\"b\"><v>0</v></c></row>");
    QTest::newRow("an empty value, blank")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v></v></c><c r=\"B1\" t=\"str\"><v></v></c></row>");
    // The inner cell has exactly the form that is passed in one call, so its place inside A1 has
    // to be noticed before the shortcut is taken.
    QTest::newRow("a cell inside a cell is not the sheet's")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><c r=\"B1\"><v>1</v></c><v>2</v></c></row>");
    QTest::newRow("a cell outside any row") << QByteArray("<c r=\"C3\"><v>7</v></c>");
    // B1 and E1 have the one-call form and stand between cells that do not, so anything left over
    // from one form would show in the next.
    QTest::newRow("beside cells in other forms")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\"><v>3</v></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"D1\" t=\"str\"><v>a&amp;b</v></c>"
                      "<c r=\"E1\"><v>5</v></c></row>");
    QTest::newRow("a value that is not a number")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>abc</v></c></row>");
    // XFE is column 16385 (24 × 676 + 6 × 26 + 5), one past XFD, the last column of a sheet.
    QTest::newRow("a reference outside the sheet") << QByteArray("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
    QTest::newRow("a missing shared string") << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
}

void TestSheetDataScanner::cellsInOneCallReadAsByLibxml2()
{
    QFETCH(QByteArray, cells);
    // The comment's width in spaces, so that a refusal names the same line and column.
    const QByteArray comment = "<!-- hands over -->";
    const QByteArray scanned = sheet("<sheetData>" + QByteArray(comment.size(), ' ') + cells + "</sheetData>");
    const QByteArray byLibxml2 = sheet("<sheetData>" + comment + cells + "</sheetData>");
    // If the comment no longer forced a hand-over, both readings below would come through the
    // scanner and agree whatever it did.
    QCOMPARE(verdictOf(byLibxml2), SheetDataVerdict::HandedOver);
    const QString read = readOut(scanned);
    // Two routes that both lost every cell would otherwise compare equal.
    QVERIFY(!read.isEmpty());
    QCOMPARE(read, readOut(byLibxml2));
}

QTEST_GUILESS_MAIN(TestSheetDataScanner)
#include "tst_sheetdatascanner.moc"
