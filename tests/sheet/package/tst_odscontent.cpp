// The .ods reader over content.xml written by hand, for what the writers' files do not
// show: namespace prefixes other than LibreOffice's, repeats at the sheet's limits, text
// lengths counted in characters, value types, and damaged or hostile content. Expected
// values are worked out by hand from the XML of each case.
#include "../CellExpectation.h"
#include "core/Errors.h"
#include "PackageBuilder.h"
#include "sheet/package/OdsWorkbook.h"
#include "sheet/Workbook.h"

#include <cmath>
#include <QtTest>

using varnel::sheet::CellValue;
using varnel::sheet::OdsReader;
using varnel::sheet::Workbook;
using Kind = CellValue::Kind;
using cellexpectation::describe;
using cellexpectation::matches;

namespace {

const QByteArray namespaces =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" )"
    R"(xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2")";

// A package whose content.xml holds one table with these rows, after `settings` (the
// spreadsheet's calculation settings, if any).
QByteArray package(const QByteArray& rows, const QByteArray& settings = {},
                   const QByteArray& tableAttributes = {})
{
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + namespaces +
        "><office:body><office:spreadsheet>" + settings + "<table:table table:name=\"T\" " + tableAttributes +
        ">" + rows + "</table:table></office:spreadsheet></office:body>" + "</office:document-content>";
    return varnel::fuzz::storedZip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

QByteArray packageOf(const QByteArray& content)
{
    return varnel::fuzz::storedZip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

QByteArray cell(const QByteArray& attributes, const QByteArray& inside = {})
{
    return "<table:table-cell " + attributes + ">" + inside + "</table:table-cell>";
}

QByteArray row(const QByteArray& cells, const QByteArray& attributes = {})
{
    return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}

QString readError(const QByteArray& bytes)
{
    try {
        OdsReader::read(bytes);
    } catch (const varnel::Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

class TestOdsContent : public QObject
{
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void errors_data();
    void errors();
};

void TestOdsContent::values_data()
{
    QTest::addColumn<QByteArray>("ods");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<int>("lastColumn");
    // "row,column" -> value; every other cell of the block is empty.
    QTest::addColumn<QVariantMap>("cells");

    const QByteArray na = "<text:p>#N/A</text:p>";
    QTest::newRow("calcext error mark")
        << package(row(cell(R"(office:value-type="string" calcext:value-type="error")", na))) << 1 << 1
        << QVariantMap{{"1,1", "#error 42"}};
    QTest::newRow("calcext's namespace under another prefix")
        << package(row(cell(R"(office:value-type="string" lo:value-type="error")", na)), {},
                   R"(xmlns:lo="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0")")
        << 1 << 1 << QVariantMap{{"1,1", "#error 42"}};
    // The prefix calcext bound to another namespace on the cell: its value-type is a plain
    // one, and the office:value-type after it wins.
    QTest::newRow("the calcext prefix bound elsewhere")
        << package(row(cell(R"(xmlns:calcext="urn:example:other" calcext:value-type="error" )"
                            R"(office:value-type="float" office:value="2")")))
        << 1 << 1 << QVariantMap{{"1,1", 2.0}};
    QTest::newRow("a prefix declared on one row does not reach the next")
        << package(
               row(cell(R"(office:value-type="string" lo:value-type="error")", na),
                   R"(xmlns:lo="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0")") +
               row(cell(R"(xmlns:lo="urn:example:other" lo:value-type="error" office:value-type="string")",
                        na)))
        << 2 << 1 << QVariantMap{{"1,1", "#error 42"}, {"2,1", "#N/A"}};

    QTest::newRow("repeated values")
        << package(row(
               cell(R"(table:number-columns-repeated="2")") +
                   cell(R"(table:number-columns-repeated="3" office:value-type="float" office:value="7")"),
               R"(table:number-rows-repeated="2")"))
        << 2 << 5
        << QVariantMap{{"1,3", 7.0}, {"1,4", 7.0}, {"1,5", 7.0}, {"2,3", 7.0}, {"2,4", 7.0}, {"2,5", 7.0}};
    // Each copy of a repeated formula gets its own result, also one that cannot be computed.
    QTest::newRow("repeated formulas")
        << package(row(cell(R"(office:value-type="float" office:value="2")") +
                       cell(R"(table:formula="of:=[.A1]*3" table:number-columns-repeated="2")")) +
                   row(cell(R"(table:formula="of:=[.A1]+1")") + cell(R"(table:formula="of:=[.A0]")"),
                       R"(table:number-rows-repeated="2")"))
        << 3 << 3
        << QVariantMap{
               {"1,1", 2.0}, {"1,2", 6.0},           {"1,3", 6.0}, {"2,1", 3.0}, {"2,2", "uncalculated"},
               {"3,1", 3.0}, {"3,2", "uncalculated"}};
    // B1 holds 2+3 with the stale result 4. Beside a formula stored without its result
    // (the workbook was not calculated) it is computed, as is PI(), which cannot be, so it is
    // refused; with every result stored, the stored ones stand.
    QTest::newRow("stale result beside an uncalculated formula")
        << package(row(cell(R"(table:formula="of:=2*3")") +
                       cell(R"(table:formula="of:=2+3" office:value-type="float" office:value="4")") +
                       cell(R"(table:formula="of:=PI()" office:value-type="float" office:value="3.25")")))
        << 1 << 3 << QVariantMap{{"1,1", 6.0}, {"1,2", 5.0}, {"1,3", "uncalculated"}};
    QTest::newRow("stale result, every result stored")
        << package(row(cell(R"(table:formula="of:=2*3" office:value-type="float" office:value="6")") +
                       cell(R"(table:formula="of:=2+3" office:value-type="float" office:value="4")") +
                       cell(R"(table:formula="of:=PI()" office:value-type="float" office:value="3.25")")))
        << 1 << 3 << QVariantMap{{"1,1", 6.0}, {"1,2", 4.0}, {"1,3", 3.25}};
    // The last row of the sheet after 1,048,575 empty rows of every column, and an empty
    // cell repeated more times than a 64-bit count minus one could add to.
    QTest::newRow("empty repeats up to the last row")
        << package(row(cell(R"(table:number-columns-repeated="16384")"),
                       R"(table:number-rows-repeated="1048575")") +
                   row(cell(R"(office:value-type="string")", "<text:p>x</text:p>") +
                       cell(R"(table:number-columns-repeated="9223372036854775807")")))
        << 1048576 << 1 << QVariantMap{{"1048576,1", "x"}};
    QTest::newRow("covered cells are empty")
        << package(
               row(cell(R"(table:number-columns-spanned="3" office:value-type="float" office:value="1")") +
                   R"(<table:covered-table-cell table:number-columns-repeated="2" office:value-type="float" )"
                   R"(office:value="5"><text:p>5</text:p></table:covered-table-cell>)" +
                   cell(R"(office:value-type="float" office:value="3")")))
        << 1 << 4 << QVariantMap{{"1,1", 1.0}, {"1,4", 3.0}};
    QTest::newRow("paragraph text")
        << package(row(cell(R"(office:value-type="string")",
                            "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d<text:span>e"
                            "<office:annotation><text:p>nota</text:p></office:annotation></text:span>"
                            "<text:s/></text:p><text:h>f</text:h>")))
        << 1 << 1 << QVariantMap{{"1,1", "a   b\tc\nde \nf"}};
    // The length limit counts characters, not UTF-8 bytes: é and 32,766 spaces fit.
    QTest::newRow("the longest text a cell holds")
        << package(row(
               cell(R"(office:value-type="string")", "<text:p>\xC3\xA9<text:s text:c=\"32766\"/></text:p>")))
        << 1 << 1 << QVariantMap{{"1,1", QStringLiteral("é") + QString(32766, u' ')}};
    QTest::newRow("value types")
        << package(row(cell(R"(office:value-type="percentage" office:value="0.125")") +
                       cell(R"(office:value-type="currency" office:currency="BRL" office:value="-3.5")") +
                       cell(R"(office:value-type="date" office:date-value="1904-01-03T12:00:00")") +
                       cell(R"(office:value-type="time" office:time-value="PT36H")") +
                       cell(R"(office:value-type="boolean" office:boolean-value="true")") +
                       cell(R"(office:value-type="boolean" office:boolean-value="false")") +
                       cell(R"(office:value-type="void")", "<text:p>mostrado</text:p>") +
                       cell({}, "<text:p>sem tipo</text:p>") +
                       cell(R"(office:value-type="float" office:value="&#160;1.5")")),
                   R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>)"
                   R"(</table:calculation-settings>)")
        << 1 << 9 << QVariantMap{{"1,1", 0.125}, {"1,2", -3.5},  {"1,3", 2.5},        {"1,4", 1.5},
                                 {"1,5", true},  {"1,6", false}, {"1,8", "sem tipo"}, {"1,9", 1.5}};
    QTest::newRow("formulas")
        << package(
               row(cell(R"(table:formula="of:=1+2")") +
                   cell(R"(table:formula="of:=1/0" office:value-type="string")", "<text:p>#DIV/0!</text:p>") +
                   cell(R"(table:formula="of:=[.A1]*2" office:value-type="float" office:value="8")") +
                   // references in an attribute resolved before the formula is read
                   cell(R"(table:formula="of:=&quot;a&quot;&amp;&#34;b&quot;")") +
                   cell(R"(table:formula="of:=[.A1]&lt;2")")))
        << 1 << 5
        << QVariantMap{{"1,1", 3.0}, {"1,2", "#error 7"}, {"1,3", 8.0}, {"1,4", "ab"}, {"1,5", false}};
}

void TestOdsContent::values()
{
    QFETCH(QByteArray, ods);
    QFETCH(int, lastRow);
    QFETCH(int, lastColumn);
    QFETCH(QVariantMap, cells);
    const Workbook book = OdsReader::read(ods);
    const auto& sheet = book.worksheet(0);
    QCOMPARE(sheet.lastRow(), lastRow);
    QCOMPARE(sheet.lastColumn(), lastColumn);
    // The block, or its last rows when it is tall.
    for (int r = std::max(1, lastRow - 10); r <= lastRow; ++r) {
        for (int c = 1; c <= lastColumn; ++c) {
            const QVariant want = cells.value(QStringLiteral("%1,%2").arg(r).arg(c));
            const CellValue& got = sheet.value(r, c);
            QVERIFY2(matches(got, want),
                     qPrintable(QStringLiteral("row %1 column %2: got %3, expected %4")
                                    .arg(r)
                                    .arg(c)
                                    .arg(describe(got).left(80), describe(want).left(80))));
        }
    }
}

void TestOdsContent::errors_data()
{
    QTest::addColumn<QByteArray>("ods");
    QTest::addColumn<QStringList>("says"); // parts of the message

    const QStringList damaged{"A parte content.xml está danificada"};
    QTest::newRow("column repeat of 0") << package(row(cell(R"(table:number-columns-repeated="0")")))
                                        << (damaged + QStringList{"number-columns-repeated is \"0\""});
    QTest::newRow("row repeat not a number") << package(row({}, R"(table:number-rows-repeated="x1")"))
                                             << (damaged + QStringList{"number-rows-repeated is \"x1\""});
    QTest::newRow("row repeat beyond 64 bits")
        << package(row({}, R"(table:number-rows-repeated="99999999999999999999")"))
        << (damaged + QStringList{"number-rows-repeated"});
    QTest::newRow("unknown value type")
        << package(row(cell(R"(office:value-type="fraction" office:value="1")")))
        << (damaged + QStringList{"unknown value type \"fraction\""});
    QTest::newRow("decimal comma") << package(row(cell(R"(office:value-type="float" office:value="1,5")")))
                                   << (damaged +
                                       QStringList{"a cell of type float holds \"1,5\", which is not one"});
    QTest::newRow("value beyond column XFD")
        << package(
               row(cell(R"(table:number-columns-repeated="16380")") +
                   cell(R"(table:number-columns-repeated="5" office:value-type="float" office:value="1")")))
        << (damaged + QStringList{"beyond column XFD"});
    QTest::newRow("value repeated past the last row")
        << package(row(cell(R"(office:value-type="float" office:value="1")"),
                       R"(table:number-rows-repeated="9223372036854775807")"))
        << (damaged + QStringList{"beyond row 1048576"});
    // After a first row, 2 + (2^63 - 1) overflows a 64-bit count: the limits must hold
    // without adding the two.
    QTest::newRow("value repeated 2^63 - 1 times after a row")
        << package(row(cell(R"(office:value-type="float" office:value="1")")) +
                   row(cell(R"(office:value-type="float" office:value="1")"),
                       R"(table:number-rows-repeated="9223372036854775807")"))
        << (damaged + QStringList{"beyond row 1048576"});
    QTest::newRow("value repeated 2^63 - 1 times after a cell")
        << package(
               row(cell(R"(office:value-type="float" office:value="1")") +
                   cell(R"(table:number-columns-repeated="9223372036854775807" office:value-type="float" )"
                        R"(office:value="1")")))
        << (damaged + QStringList{"beyond column XFD"});
    QTest::newRow("value repeated on every cell of the sheet")
        << package(row(
               cell(R"(table:number-columns-repeated="16384" office:value-type="float" office:value="1")"),
               R"(table:number-rows-repeated="1048576")"))
        << QStringList{"mais de 16777216 células com valor, demais para serem lidas"};
    QTest::newRow("negative space count")
        << package(row(cell(R"(office:value-type="string")", "<text:p><text:s text:c=\"-1\"/></text:p>")))
        << (damaged + QStringList{"text:c is \"-1\""});
    QTest::newRow("text one character too long")
        << package(row(
               cell(R"(office:value-type="string")", "<text:p>\xC3\xA9<text:s text:c=\"32767\"/></text:p>")))
        << QStringList{"A célula A1 da planilha", "tem mais de 32.767 caracteres."};
    QTest::newRow("not well-formed") << package(row(
                                            cell(R"(office:value-type="string")", "<text:p>x</text:span>")))
                                     << (damaged + QStringList{"tag mismatch", "linha 2"});
    QTest::newRow("entity declarations")
        << packageOf("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"ee\">]><office:document-content " +
                     namespaces + "/>")
        << (damaged + QStringList{"document type declaration"});
    QTest::newRow("styles for content")
        << packageOf("<office:document-styles " + namespaces + "/>")
        << (damaged + QStringList{"root element is not office:document-content"});
    QTest::newRow("text document") << packageOf("<office:document-content " + namespaces +
                                                "><office:body><office:text/></office:body>" +
                                                "</office:document-content>")
                                   << QStringList{"documento OpenDocument sem planilha"};
    QTest::newRow("no table") << packageOf("<office:document-content " + namespaces +
                                           "><office:body><office:spreadsheet/></office:body>" +
                                           "</office:document-content>")
                              << QStringList{"não tem nenhuma planilha"};
    QTest::newRow("no content.xml") << varnel::fuzz::storedZip(
                                           {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}})
                                    << QStringList{"content.xml"};
}

void TestOdsContent::errors()
{
    QFETCH(QByteArray, ods);
    QFETCH(QStringList, says);
    const QString message = readError(ods);
    for (const QString& part : says)
        QVERIFY2(message.contains(part), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestOdsContent)
#include "tst_odscontent.moc"
