// SPDX-License-Identifier: GPL-3.0-or-later
#include "XlsBuilder.h"

#include "core/Errors.h"
#include "sheet/xls/BiffDecryption.h"
#include "sheet/xls/XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <set>

using varnel::ErrorKind;
using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::Worksheet;
using varnel::sheet::XlsReader;
using Kind = CellValue::Kind;
using namespace xlsbuild;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(path));
    return f.readAll();
}

// The message of the varnel::Error that loading throws, or "<loaded>" when it loads.
QString loadError(const std::function<void()>& load, ErrorKind* kind = nullptr)
{
    try {
        load();
    } catch (const varnel::Error& e) {
        if (kind)
            *kind = e.kind();
        return e.message();
    }
    return QStringLiteral("<loaded>");
}

// Reads every cell of every sheet, as the import does, so that damage hiding in the cell
// data is reached too.
void touchAllCells(const Workbook& book)
{
    for (int s = 0; s < book.worksheetCount(); ++s) {
        const Worksheet& sheet = book.worksheet(s);
        for (int r = 1; r <= sheet.lastRow(); ++r)
            for (int c = 1; c <= sheet.lastColumn(); ++c)
                (void)sheet.value(r, c);
    }
}

QString describe(const CellValue& v)
{
    switch (v.kind) {
    case Kind::Empty:
        return QStringLiteral("empty");
    case Kind::Number:
        return QStringLiteral("number %1").arg(v.number, 0, 'g', 17);
    case Kind::Text:
        return QStringLiteral("text \"%1\"").arg(v.text.left(60));
    case Kind::Boolean:
        return QStringLiteral("boolean %1").arg(v.boolean);
    case Kind::Error:
        return QStringLiteral("error %1").arg(v.errorCode);
    case Kind::Uncalculated:
        return QStringLiteral("uncalculated formula");
    }
    return {};
}

QString describe(const QJsonValue& v)
{
    if (v.isNull())
        return QStringLiteral("empty");
    if (v.isString())
        return QStringLiteral("text \"%1\"").arg(v.toString().left(60));
    if (v.isDouble())
        return QStringLiteral("number %1").arg(v.toDouble(), 0, 'g', 17);
    if (v.isBool())
        return QStringLiteral("boolean %1").arg(v.toBool());
    return QStringLiteral("error %1").arg(v.toObject().value(QStringLiteral("error")).toInt());
}

// A BIFF8 text in a shared-string table or LABEL: 16-bit count, flag byte, characters.
QByteArray unicodeString(const QString& text, bool twoBytes)
{
    QByteArray out;
    putU16(out, quint16(text.size()));
    out.append(char(twoBytes ? 1 : 0));
    for (QChar c : text) {
        if (twoBytes)
            putU16(out, c.unicode());
        else
            out.append(char(c.unicode()));
    }
    return out;
}

QByteArray sstHeader(quint32 count)
{
    QByteArray p;
    putU32(p, count);
    putU32(p, count);
    return p;
}

// FORMAT (BIFF8): the format's id and its code.
QByteArray format(quint16 id, const QString& code, bool twoBytes = false)
{
    QByteArray p;
    putU16(p, id);
    return record(0x041E, p + unicodeString(code, twoBytes));
}

// XF (BIFF8, 20 bytes): font 0 and the format's id, the rest zero.
QByteArray xf(quint16 formatId)
{
    QByteArray p;
    putU16(p, 0);
    putU16(p, formatId);
    return record(0x00E0, p + QByteArray(16, '\0'));
}

// A cell record's row, column and XF index.
QByteArray cellAt(quint16 row, quint16 column, quint16 xfIndex)
{
    QByteArray p;
    putU16(p, row);
    putU16(p, column);
    putU16(p, xfIndex);
    return p;
}

QByteArray numberCell(quint16 row, quint16 column, quint16 xfIndex, double value)
{
    QByteArray p = cellAt(row, column, xfIndex);
    char b[8];
    qToLittleEndian(value, b);
    p.append(b, 8);
    return record(0x0203, p);
}

QByteArray rkInteger(qint32 value)
{
    QByteArray p;
    putU32(p, quint32(value) << 2 | 0x02);
    return p;
}

} // namespace

class TestXlsReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesXlrd_data();
    void matchesXlrd();
    void formulaResults();
    void excel95Workbook();
    void containerLayouts_data();
    void containerLayouts();
    void sharedStringsSplitAcrossContinue();
    void inlineTextsAndFormulaResults();
    void staleResultsOfANonCalculatingWriter_data();
    void staleResultsOfANonCalculatingWriter();
    void sheetSelectionAndUsedRange();
    void formatsMarkDatesAndTimes_data();
    void formatsMarkDatesAndTimes();
    void badBytes_data();
    void badBytes();
    void badFiles_data();
    void badFiles();
    void rc4KeyStream_data();
    void rc4KeyStream();
    void writerFiles_data();
    void writerFiles();
    void farNoteKeepsCellsSparse();

private:
    QString fixture(const QString& name) { return QFINDTESTDATA(QStringLiteral("../fixtures/") + name); }
    QJsonObject m_expected;
};

void TestXlsReader::initTestCase()
{
    const QByteArray json = readFile(fixture(QStringLiteral("expected.json")));
    m_expected = QJsonDocument::fromJson(json).object();
    QVERIFY(!m_expected.isEmpty());
}

void TestXlsReader::matchesXlrd_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& file : m_expected.keys())
        QTest::newRow(qPrintable(file)) << file;
}

// xlrd gives the result a formula cell stores, also where the writer never calculated it;
// the reader computes those, and LibreOffice shows the same.
std::optional<QString> computedInstead(const QString& file, int sheet, int row, int column)
{
    if (file == QLatin1String("xlwt_cells.xls") && sheet == 0 && row == 3 && column == 2)
        return QStringLiteral("number 2"); // =1+1, stored as an empty text
    return std::nullopt;
}

// Every cell of every worksheet against what xlrd read from the same file
// (fixtures/dump_expected.py), plus the used range, names and workbook settings, and which
// numbers are dates or times by their format, where xlrd reads the formats.
void TestXlsReader::matchesXlrd()
{
    QFETCH(QString, file);
    const QJsonObject expected = m_expected.value(file).toObject();
    const Workbook book = XlsReader::open(fixture(file));
    QCOMPARE(book.biffVersion(), expected.value(QStringLiteral("biffVersion")).toInt());
    QCOMPARE(book.uses1904Dates(), expected.value(QStringLiteral("dateMode")).toInt() == 1);

    const QJsonArray sheets = expected.value(QStringLiteral("sheets")).toArray();
    QCOMPARE(book.worksheetCount(), sheets.size());
    for (int s = 0; s < sheets.size(); ++s) {
        const QJsonObject want = sheets[s].toObject();
        const Worksheet& sheet = book.worksheet(s);
        QCOMPARE(sheet.name(), want.value(QStringLiteral("name")).toString());
        const QJsonArray rows = want.value(QStringLiteral("rows")).toArray();
        const int columns = rows.isEmpty() ? 0 : rows[0].toArray().size();
        QCOMPARE(sheet.lastRow(), std::max<int>(1, rows.size()));
        QCOMPARE(sheet.lastColumn(), std::max(1, columns));
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray row = rows[r].toArray();
            for (int c = 0; c < row.size(); ++c) {
                const QString got = describe(sheet.value(r + 1, c + 1));
                const QString wanted = computedInstead(file, s, r + 1, c + 1).value_or(describe(row[c]));
                if (got != wanted)
                    QFAIL(qPrintable(QStringLiteral("%1 sheet %2 row %3 column %4: %5, xlrd: %6")
                                         .arg(file)
                                         .arg(s + 1)
                                         .arg(r + 1)
                                         .arg(c + 1)
                                         .arg(got, wanted)));
                if (sheet.value(r + 1, c + 1).kind == Kind::Text)
                    QCOMPARE(sheet.value(r + 1, c + 1).text, row[c].toString());
            }
        }
        QCOMPARE(sheet.value(sheet.lastRow() + 1, 1).kind, Kind::Empty);
        QCOMPARE(sheet.value(1, sheet.lastColumn() + 1).kind, Kind::Empty);
        QCOMPARE(sheet.value(0, 0).kind, Kind::Empty);
        if (!want.contains(QStringLiteral("dates")))
            continue;
        std::set<std::pair<int, int>> dates;
        for (const QJsonValue& cell : want.value(QStringLiteral("dates")).toArray())
            dates.insert({cell.toArray()[0].toInt(), cell.toArray()[1].toInt()});
        for (const Worksheet::Cell& cell : sheet.cells())
            if (sheet.value(cell).dateOrTime != dates.count({cell.row, int(cell.column)}))
                QFAIL(qPrintable(QStringLiteral("%1 sheet %2 row %3 column %4: marked %5, xlrd: %6")
                                     .arg(file)
                                     .arg(s + 1)
                                     .arg(cell.row)
                                     .arg(cell.column)
                                     .arg(sheet.value(cell).dateOrTime)
                                     .arg(!sheet.value(cell).dateOrTime)));
    }
}

// The results LibreOffice cached for the formulas, which FreeXL loses.
void TestXlsReader::formulaResults()
{
    const Workbook book = XlsReader::open(fixture(QStringLiteral("formulas.xls")));
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.name(), QStringLiteral("Dados"));
    QCOMPARE(sheet.lastRow(), 8);
    QCOMPARE(sheet.lastColumn(), 10); // "J8 far right"

    QCOMPARE(sheet.value(2, 4).kind, Kind::Number); // AVERAGE(7.5, 8.25, 9)
    QCOMPARE(sheet.value(2, 4).number, 8.25);
    QCOMPARE(sheet.value(5, 1).text, QStringLiteral("Feijão Carioca / Milho BR-106"));
    QCOMPARE(sheet.value(5, 3).kind, Kind::Boolean);
    QVERIFY(sheet.value(5, 3).boolean);
    QCOMPARE(sheet.value(5, 5).kind, Kind::Error);
    QCOMPARE(sheet.value(5, 5).errorCode, 0x07);  // 1/0
    QCOMPARE(sheet.value(5, 6).errorCode, 0x2A);  // NA()
    QCOMPARE(sheet.value(5, 7).kind, Kind::Text); // ="" is text, not an empty cell
    QVERIFY(sheet.value(5, 7).text.isEmpty());
    QCOMPARE(sheet.value(6, 1).kind, Kind::Number); // a date is its serial number
    QCOMPARE(sheet.value(6, 1).number, 45366.0);    // 2024-03-15
    QVERIFY(sheet.value(6, 1).dateOrTime);          // and marked so
    QCOMPARE(sheet.value(6, 2).number, 1999.99);    // currency
    QVERIFY(!sheet.value(6, 2).dateOrTime);
    QCOMPARE(sheet.value(6, 3).number, 45367.0); // =A6+1, in the date format LibreOffice gave it
    QVERIFY(sheet.value(6, 3).dateOrTime);
    // A 17500-character result: its STRING record goes on in CONTINUE records.
    QCOMPARE(sheet.value(8, 1).text, QStringLiteral("ação x ").repeated(2500));
    QCOMPARE(sheet.value(7, 1).kind, Kind::Empty);

    QCOMPARE(book.worksheetCount(), 3);
    QCOMPARE(book.worksheet(1).value(2, 2).number, 10.5);
    QCOMPARE(book.worksheet(2).lastRow(), 1); // an empty sheet ends at A1
    QCOMPARE(book.worksheet(2).lastColumn(), 1);
    QCOMPARE(book.worksheet(2).value(1, 1).kind, Kind::Empty);
    QVERIFY(loadError([&] { book.worksheet(3); }).contains(QStringLiteral("não tem a planilha número 4")));
}

void TestXlsReader::excel95Workbook()
{
    const Workbook book = XlsReader::open(fixture(QStringLiteral("excel95.xls")));
    QCOMPARE(book.biffVersion(), 5);
    const Worksheet& sheet = book.worksheet(0);
    // Code page 1252 text, including the characters it places at 0x80-0x9F.
    QCOMPARE(sheet.value(1, 1).text, QStringLiteral("Feijão € “preto”"));
    QCOMPARE(book.worksheet(1).name(), QStringLiteral("Notas €"));
    QCOMPARE(sheet.value(4, 2).text, QStringLiteral("resultado ç")); // formula text from STRING
    QCOMPARE(sheet.value(1, 3).number, 10.25);                       // RK scaled by 100
    QCOMPARE(sheet.value(2, 2).number, -3.0);                        // negative MULRK integer
    // XF 2 has the built-in date format 14 (xlrd cannot read this file's formats).
    QVERIFY(sheet.value(1, 4).dateOrTime);
    QVERIFY(!sheet.value(1, 2).dateOrTime);
    // The formatted BLANK at E5 does not widen the used range.
    QCOMPARE(sheet.lastRow(), 4);
    QCOMPARE(sheet.lastColumn(), 4);
}

void TestXlsReader::containerLayouts_data()
{
    QTest::addColumn<int>("sectorShift");
    QTest::addColumn<bool>("miniStream");
    QTest::addColumn<int>("minFatSectors");
    QTest::addColumn<int>("rows");
    QTest::newRow("512-byte sectors, mini stream") << 9 << true << 1 << 3;
    QTest::newRow("512-byte sectors, no mini stream") << 9 << false << 1 << 3;
    QTest::newRow("512-byte sectors, large stream") << 9 << true << 1 << 400;
    QTest::newRow("4096-byte sectors, mini stream") << 12 << true << 1 << 3;
    QTest::newRow("4096-byte sectors, large stream") << 12 << true << 1 << 400;
    QTest::newRow("DIFAT sectors, 512") << 9 << true << 300 << 400;
    QTest::newRow("DIFAT sectors, 4096") << 12 << true << 112 << 3;
}

void TestXlsReader::containerLayouts()
{
    QFETCH(int, sectorShift);
    QFETCH(bool, miniStream);
    QFETCH(int, minFatSectors);
    QFETCH(int, rows);
    QByteArray cells;
    for (int r = 0; r < rows; ++r)
        cells += labelSst(quint16(r), 0, quint32(r % 2)) + number(quint16(r), 1, r + 0.5);
    const QByteArray sst = record(0x00FC, sstHeader(2) + unicodeString(QStringLiteral("Linha"), false) +
                                              unicodeString(QStringLiteral("Строка"), true));
    const QByteArray stream = workbookStream(cells, sst);
    const auto file = compoundFile(stream, {sectorShift, miniStream, quint32(minFatSectors)});
    if (minFatSectors > 109)
        QVERIFY(file.firstDifatSector != 0xFFFFFFFE);

    const Workbook book = XlsReader::read(file.bytes);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.lastRow(), rows);
    QCOMPARE(sheet.lastColumn(), 2);
    QCOMPARE(sheet.value(1, 1).text, QStringLiteral("Linha"));
    QCOMPARE(sheet.value(rows, 1).text, rows % 2 ? QStringLiteral("Linha") : QStringLiteral("Строка"));
    QCOMPARE(sheet.value(rows, 2).number, rows - 0.5);
}

// Shared strings split by CONTINUE records as Excel splits them: inside the characters
// (with a new flag byte that may switch one-byte to two-byte characters), inside the
// rich-text runs and extended data (no flag byte), and exactly between two strings.
void TestXlsReader::sharedStringsSplitAcrossContinue()
{
    QByteArray first = sstHeader(4);
    // String 1: "abcdef€g": "abc" one byte a character, then the rest two bytes.
    putU16(first, 8);
    first.append(char(0));
    first.append("abc");
    QByteArray cont1;
    cont1.append(char(1));
    for (QChar c : QStringLiteral("def€g"))
        putU16(cont1, c.unicode());
    // String 2: rich text with 2 runs and 6 bytes of extended data, split inside the runs.
    putU16(cont1, 4);
    cont1.append(char(0x0C));
    putU16(cont1, 2);
    putU32(cont1, 6);
    cont1.append("rich");
    cont1.append(QByteArray(5, '\x11'));
    QByteArray cont2(3, '\x22'); // rest of the runs: 4 * 2 - 5
    cont2.append(QByteArray(6, '\x33'));
    // String 3 ends exactly at the end of this record; string 4 starts the next one.
    cont2 += unicodeString(QStringLiteral("três"), false);
    const QByteArray cont3 = unicodeString(QStringLiteral("quatro"), true);
    const QByteArray globals =
        record(0x00FC, first) + record(0x003C, cont1) + record(0x003C, cont2) + record(0x003C, cont3);
    QByteArray cells;
    for (quint16 i = 0; i < 4; ++i)
        cells += labelSst(i, 0, i);
    const Workbook book = XlsReader::read(compoundFile(workbookStream(cells, globals)).bytes);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.value(1, 1).text, QStringLiteral("abcdef€g"));
    QCOMPARE(sheet.value(2, 1).text, QStringLiteral("rich"));
    QCOMPARE(sheet.value(3, 1).text, QStringLiteral("três"));
    QCOMPARE(sheet.value(4, 1).text, QStringLiteral("quatro"));
}

// BIFF8 texts kept in the cell records themselves (LABEL, RSTRING) and formula results
// (number, logical, error, empty text, and text in a STRING record continued with
// two-byte characters), none of which the real writers used above produce all at once.
void TestXlsReader::inlineTextsAndFormulaResults()
{
    auto formula = [](quint16 row, quint16 column, QByteArray result) {
        QByteArray p = cellHeader(row, column) + result;
        putU16(p, 0);
        putU32(p, 0);
        putU16(p, 3);
        p.append("\x1E\x01\x00", 3); // the constant 1
        return record(0x0006, p);
    };
    auto special = [](quint8 type, quint8 value) {
        QByteArray r(8, '\0');
        r[0] = char(type);
        r[2] = char(value);
        r[6] = r[7] = '\xFF';
        return r;
    };
    QByteArray numberResult(8, '\0');
    qToLittleEndian(2.5, numberResult.data());
    QByteArray stringPart = unicodeString(QStringLiteral("abcdef"), false).left(3 + 2); // "ab"
    QByteArray continuation(1, '\1');
    for (QChar c : QStringLiteral("cdΩf"))
        putU16(continuation, c.unicode());

    QByteArray cells = record(0x0204, cellHeader(0, 0) + unicodeString(QStringLiteral("Ωmega"), true));
    cells += record(0x00D6, cellHeader(0, 1) + unicodeString(QStringLiteral("rich"), false) + "\x01\x00" +
                                QByteArray(4, '\0'));
    cells += formula(1, 0, numberResult);
    cells += formula(1, 1, special(1, 1));
    cells += formula(1, 2, special(2, 0x17));
    cells += formula(1, 3, special(3, 0));
    cells += formula(2, 0, special(0, 0)) + record(0x0207, stringPart) + record(0x003C, continuation);
    cells += formula(3, 0, special(0, 0)) + number(3, 1, 7.0); // its STRING record is missing
    cells += formula(3, 2, special(0, 0)) + record(0x0207, QByteArray(2, '\0')); // empty, no flag byte

    // Saved by a calculating program: the results it stored are read as they are.
    const Workbook book = XlsReader::read(compoundFile(workbookStream(cells, recalcId())).bytes);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.value(1, 1).text, QStringLiteral("Ωmega"));
    QCOMPARE(sheet.value(1, 2).text, QStringLiteral("rich"));
    QCOMPARE(sheet.value(2, 1).number, 2.5);
    QCOMPARE(sheet.value(2, 2).kind, Kind::Boolean);
    QVERIFY(sheet.value(2, 2).boolean);
    QCOMPARE(sheet.value(2, 3).kind, Kind::Error);
    QCOMPARE(sheet.value(2, 3).errorCode, 0x17);
    // An empty text is only a suspect result: the formula (the constant 1) is computed.
    QCOMPARE(sheet.value(2, 4).kind, Kind::Number);
    QCOMPARE(sheet.value(2, 4).number, 1.0);
    QCOMPARE(sheet.value(3, 1).text, QStringLiteral("abcdΩf"));
    // A text result whose STRING record never came is no result: the formula (the constant
    // 1) is computed instead.
    QCOMPARE(sheet.value(4, 1).kind, Kind::Number);
    QCOMPARE(sheet.value(4, 1).number, 1.0);
    QCOMPARE(sheet.value(4, 2).number, 7.0);
    QCOMPARE(sheet.value(4, 3).kind, Kind::Text);
    QCOMPARE(sheet.lastRow(), 4);
    QCOMPARE(sheet.lastColumn(), 4);
}

void TestXlsReader::staleResultsOfANonCalculatingWriter_data()
{
    // A1 holds 2+3 with the stale result 4 and no mark; B1 holds 2*3, stored as 0, marked
    // "calculate on load" when `marked`; C1 holds PI(), which the engine does not compute,
    // with the result 3.25. Spreadsheet::WriteExcel writes such workbooks: no RECALCID, and
    // only some formulas marked.
    QTest::addColumn<bool>("calculatingWriter"); // RECALCID present
    QTest::addColumn<bool>("marked");
    QTest::addColumn<double>("a1");   // expected
    QTest::addColumn<bool>("c1Kept"); // C1 keeps 3.25; otherwise it is uncalculated

    QTest::newRow("no calculating writer, one marked") << false << true << 5.0 << false;
    QTest::newRow("no calculating writer, none marked") << false << false << 5.0 << false;
    QTest::newRow("calculating writer, one marked") << true << true << 5.0 << false;
    QTest::newRow("calculating writer, none marked") << true << false << 4.0 << true;
}

void TestXlsReader::staleResultsOfANonCalculatingWriter()
{
    QFETCH(bool, calculatingWriter);
    QFETCH(bool, marked);
    QFETCH(double, a1);
    QFETCH(bool, c1Kept);

    const QByteArray two("\x1E\x02\x00", 3), three("\x1E\x03\x00", 3);
    QByteArray cells = numberFormula(0, 0, 4.0, two + three + '\x03');                       // 2+3
    cells += numberFormula(0, 1, 0.0, two + three + '\x05', marked ? 0x0002 : 0);            // 2*3
    cells += numberFormula(0, 2, 3.25, QByteArray("\x21\x13\x00", 3));                       // PI()
    // A second sheet whose formula refers to the first: the rule is the workbook's.
    const QByteArray other = numberFormula(0, 0, 1.0, QByteArray("\x1E\x07\x00", 3));       // 7
    const Workbook book = XlsReader::read(
        compoundFile(workbookStream({{QStringLiteral("Plan1"), cells}, {QStringLiteral("Plan2"), other}},
                                    calculatingWriter ? recalcId() : QByteArray()))
            .bytes);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.value(1, 1).kind, Kind::Number);
    QCOMPARE(sheet.value(1, 1).number, a1);
    QCOMPARE(sheet.value(1, 2).kind, Kind::Number);
    QCOMPARE(sheet.value(1, 2).number, 6.0); // suspect 0 or marked: computed in every case
    if (c1Kept) {
        QCOMPARE(sheet.value(1, 3).kind, Kind::Number);
        QCOMPARE(sheet.value(1, 3).number, 3.25);
    } else {
        // Not computable and not to be trusted: the import refuses it, naming C1.
        QCOMPARE(sheet.value(1, 3).kind, Kind::Uncalculated);
    }
    QCOMPARE(book.worksheet(1).value(1, 1).number, c1Kept ? 1.0 : 7.0);
}

void TestXlsReader::sheetSelectionAndUsedRange()
{
    // A chart sheet comes first in the workbook; the worksheets keep their order after it.
    QByteArray blanks;
    blanks += record(0x0201, cellHeader(50, 7)); // BLANK at H51
    blanks += record(0x00BE, cellHeader(60, 2) + QByteArray(4, '\x0F') +
                                 QByteArray("\x04\x00", 2)); // MULBLANK C61:E61
    // Cells out of order, and the same cell twice: the later record holds.
    const QByteArray cells = number(4, 2, 1.0) + number(0, 0, 2.0) + number(4, 2, 3.0) + blanks;
    const std::vector<Sheet> sheets{
        {QStringLiteral("Chart1"), {}, 2, 0x0020},
        {QStringLiteral("Data"), cells},
        {QStringLiteral("Blank"), blanks},
    };
    const Workbook book = XlsReader::read(compoundFile(workbookStream(sheets)).bytes);
    QCOMPARE(book.worksheetCount(), 2);
    const Worksheet& data = book.worksheet(0);
    QCOMPARE(data.name(), QStringLiteral("Data"));
    QCOMPARE(data.lastRow(), 5); // blank cells hold only formatting: they do not count
    QCOMPARE(data.lastColumn(), 3);
    QCOMPARE(data.value(1, 1).number, 2.0);
    QCOMPARE(data.value(5, 3).number, 3.0);
    QCOMPARE(data.value(51, 8).kind, Kind::Empty);
    QCOMPARE(book.worksheet(1).lastRow(), 1);
    QCOMPARE(book.worksheet(1).lastColumn(), 1);
}

void TestXlsReader::formatsMarkDatesAndTimes_data()
{
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QList<bool>>("marks"); // of A1, B1, ...

    // XF 0 General, 1 built-in date 14, 2 custom 164, 3 built-in "0.00" (2).
    const QByteArray xfs = xf(0) + xf(14) + xf(164) + xf(2);
    const QByteArray numberAt0 = numberCell(0, 0, 2, 1.5);
    const QByteArray numberCells = numberCell(0, 0, 1, 45366) +
                                   record(0x027E, cellAt(0, 1, 0) + rkInteger(45366)) +
                                   record(0x027E, cellAt(0, 2, 3) + rkInteger(45366));
    QTest::newRow("built-in ids, NUMBER and RK") << xfs << numberCells << QList<bool>{true, false, false};
    QTest::newRow("FORMAT record of a date")
        << format(164, QStringLiteral("dd/mm/yyyy")) + xfs << numberAt0 << QList<bool>{true};
    QTest::newRow("FORMAT record in UTF-16")
        << format(164, QStringLiteral("[h]:mm"), true) + xfs << numberAt0 << QList<bool>{true};
    QTest::newRow("FORMAT record of a number")
        << format(164, QStringLiteral("0.00")) + xfs << numberAt0 << QList<bool>{false};
    // Formats come before the cell formats in a file, but the order does not matter.
    QTest::newRow("FORMAT record after the XFs")
        << xfs + format(164, QStringLiteral("hh:mm")) << numberAt0 << QList<bool>{true};
    QTest::newRow("built-in date id defined as a number")
        << format(14, QStringLiteral("0.00")) + xfs << numberCell(0, 0, 1, 45366) << QList<bool>{false};
    QTest::newRow("XF index past the XF records")
        << xfs << record(0x027E, cellAt(0, 0, 4) + rkInteger(1)) << QList<bool>{false};
    // MULRK: row, first column, then (XF, RK) pairs and the last column.
    QByteArray mulRk;
    putU16(mulRk, 0);
    putU16(mulRk, 0);
    for (const quint16 x : {1, 0, 2}) {
        putU16(mulRk, x);
        mulRk += rkInteger(7);
    }
    putU16(mulRk, 2);
    QTest::newRow("MULRK") << format(164, QStringLiteral("mm:ss")) + xfs << record(0x00BD, mulRk)
                           << QList<bool>{true, false, true};
    // A formula's stored result, trusted (RECALCID) or computed, keeps its cell's format.
    const QByteArray tokens("\x1E\x05\x00", 3); // ptgInt 5
    QByteArray formula = xlsbuild::numberFormula(0, 0, 5, tokens);
    formula[8] = 1; // XF 1
    QTest::newRow("FORMULA, result trusted") << recalcId() + xfs << formula << QList<bool>{true};
    QTest::newRow("FORMULA, result computed") << xfs << formula << QList<bool>{true};
    // Damaged format records only lose their mark.
    QByteArray cutFormat = format(164, QStringLiteral("0.0 dd"));
    cutFormat.chop(3);
    cutFormat[2] = char(cutFormat.size() - 4); // the record's length
    QTest::newRow("FORMAT record cut short") << cutFormat + xfs << numberAt0 << QList<bool>{false};
    QTest::newRow("FORMAT record without its code")
        << record(0x041E, QByteArray("\xA4", 1)) + xfs << numberAt0 << QList<bool>{false};
    QTest::newRow("XF record too short")
        << record(0x00E0, QByteArray("\0\0", 2)) + xf(14)
        << numberCell(0, 0, 1, 45366) + numberCell(0, 1, 0, 45366) << QList<bool>{true, false};
}

void TestXlsReader::formatsMarkDatesAndTimes()
{
    QFETCH(QByteArray, globals);
    QFETCH(QByteArray, cells);
    QFETCH(QList<bool>, marks);
    const Workbook book = XlsReader::read(compoundFile(workbookStream(cells, globals)).bytes);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.lastColumn(), int(marks.size()));
    for (int c = 1; c <= marks.size(); ++c) {
        const CellValue value = sheet.value(1, c);
        QCOMPARE(value.kind, Kind::Number);
        QVERIFY2(value.dateOrTime == marks[c - 1], qPrintable(QStringLiteral("column %1").arg(c)));
    }
}

void TestXlsReader::badBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ErrorKind>("kind");

    const QByteArray good = compoundFile(workbookStream(number(0, 0, 1.0))).bytes;
    const QString damaged = QStringLiteral("O arquivo da pasta de trabalho está danificado");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("O arquivo está vazio")
                           << ErrorKind::NotThisFormat;
    QTest::newRow("text renamed") << QByteArray("Cultivar;S0;S1;S2\nA;1;2;3\n")
                                  << QStringLiteral("é um texto") << ErrorKind::NotThisFormat;
    QTest::newRow("html") << QByteArray("<html><table><tr><td>1</td></tr></table></html>")
                          << QStringLiteral("página da web (HTML, um texto)") << ErrorKind::NotThisFormat;
    QTest::newRow("xlsx") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(22, '\0') +
                                 QByteArray("[Content_Types].xml") + QByteArray(100, '\0') +
                                 QByteArray("xl/workbook.xml")
                          << QStringLiteral("Excel 2007 ou posterior (.xlsx)") << ErrorKind::NotThisFormat;
    QTest::newRow("binary garbage") << QByteArray(1, '\0') + QByteArray(600, '\x01')
                                    << QStringLiteral("não é uma pasta de trabalho do Excel 97-2003")
                                    << ErrorKind::NotThisFormat;
    QTest::newRow("header only") << good.left(512) << damaged << ErrorKind::Damaged;
    QTest::newRow("truncated in half") << good.left(good.size() / 2) << damaged << ErrorKind::Damaged;
    QTest::newRow("truncated in the last sector")
        << good.left(good.size() - 400) << damaged << ErrorKind::Damaged;

    {
        // The workbook stream's FAT chain points back at itself.
        QByteArray cells;
        for (quint16 r = 0; r < 100; ++r)
            cells += number(r, 0, r);
        auto file = compoundFile(workbookStream(cells), {9, false});
        setU32(file.bytes, file.fatEntryOffset(file.streamFirstSector), file.streamFirstSector);
        QTest::newRow("FAT chain loop") << file.bytes << QStringLiteral("loops") << ErrorKind::Damaged;
    }
    {
        auto file = compoundFile(workbookStream(number(0, 0, 1.0)), {9, false});
        setU32(file.bytes, file.fatEntryOffset(file.streamFirstSector), 0x00FFFFFF);
        QTest::newRow("FAT chain outside")
            << file.bytes << QStringLiteral("outside the file") << ErrorKind::Damaged;
    }
    {
        auto file = compoundFile(workbookStream(number(0, 0, 1.0)));
        setU32(file.bytes, file.entryOffset(1) + 0x78, 50'000'000);
        QTest::newRow("stream size past end")
            << file.bytes << QStringLiteral("larger than the file") << ErrorKind::Damaged;
    }
    {
        auto file = compoundFile(workbookStream(number(0, 0, 1.0)));
        setU32(file.bytes, file.entryOffset(1) + 0x78, 4000); // still a mini stream, longer than it is
        QTest::newRow("mini stream size past end") << file.bytes << damaged << ErrorKind::Damaged;
    }
    {
        // An entry that is its own left sibling, met while looking for the workbook stream.
        auto file = compoundFile(workbookStream(number(0, 0, 1.0)), {9, true, 1, QStringLiteral("Other")});
        setU32(file.bytes, file.entryOffset(1) + 0x44, 1);
        QTest::newRow("directory loop")
            << file.bytes << QStringLiteral("directory tree is broken") << ErrorKind::Damaged;
    }
    {
        // Two DIFAT sectors are needed; the first one's link points back at itself.
        auto file = compoundFile(workbookStream(number(0, 0, 1.0)), {9, true, 240});
        setU32(file.bytes, file.sectorOffset(file.firstDifatSector) + 508, file.firstDifatSector);
        QTest::newRow("DIFAT loop") << file.bytes << QStringLiteral("allocation-table sectors is broken")
                                    << ErrorKind::Damaged;
    }
    {
        QByteArray bytes = good;
        setU32(bytes, 0x2C, 0x7FFFFFFF);
        QTest::newRow("huge FAT count") << bytes << QStringLiteral("impossible size") << ErrorKind::Damaged;
    }
    {
        QByteArray bytes = good;
        bytes[0x1E] = 20;
        QTest::newRow("bad sector size") << bytes << QStringLiteral("sector size") << ErrorKind::Damaged;
    }

    QTest::newRow("encrypted")
        << compoundFile(workbookStream(number(0, 0, 1.0), record(0x002F, QByteArray(54, '\x01')))).bytes
        << QStringLiteral("protegida por senha (um tipo de criptografia desconhecido)")
        << ErrorKind::Encrypted;
    QTest::newRow("no worksheet") << compoundFile(workbookStream(std::vector<Sheet>{})).bytes
                                  << QStringLiteral("A pasta de trabalho não tem nenhuma planilha")
                                  << ErrorKind::Other;
    QTest::newRow("only a chart sheet")
        << compoundFile(workbookStream(std::vector<Sheet>{{QStringLiteral("C"), {}, 2, 0x0020}})).bytes
        << QStringLiteral("A pasta de trabalho não tem nenhuma planilha") << ErrorKind::Other;
    QTest::newRow("Word document")
        << compoundFile(workbookStream(number(0, 0, 1.0)), {9, true, 1, QStringLiteral("WordDocument")}).bytes
        << QStringLiteral("O arquivo é um documento do Word") << ErrorKind::NotThisFormat;
    QTest::newRow("Excel 4 stream") << compoundFile(record(0x0409, QByteArray(6, '\0')) + eof()).bytes
                                    << QStringLiteral("antigo demais") << ErrorKind::NotThisFormat;
    QTest::newRow("no BOF") << compoundFile(number(0, 0, 1.0)).bytes << QStringLiteral("BOF")
                            << ErrorKind::Damaged;
    {
        QByteArray stream = workbookStream(number(0, 0, 1.0));
        stream.chop(8); // the last cell record and EOF
        QTest::newRow("stream cut inside a record")
            << compoundFile(stream).bytes << damaged << ErrorKind::Damaged;
    }
    QTest::newRow("missing shared string")
        << compoundFile(
               workbookStream(labelSst(0, 0, 3), record(0x00FC, sstHeader(1) + unicodeString("a", false))))
               .bytes
        << QStringLiteral("missing shared string") << ErrorKind::Damaged;
    QTest::newRow("string longer than its record")
        << compoundFile(workbookStream(labelSst(0, 0, 0),
                                       record(0x00FC, sstHeader(1) + unicodeString("abc", false).left(5))))
               .bytes
        << QStringLiteral("runs past the end") << ErrorKind::Damaged;
    {
        // Sheet entries pointing at every BOF of one deeply nested substream: read one by
        // one they would take time growing with the square of the file's size.
        const int entries = 200;
        QByteArray globals = bof(0x0005), body;
        const qsizetype entrySize = record(0x0085, QByteArray(9, '\0')).size();
        const qsizetype bodyStart = globals.size() + entries * entrySize + eof().size();
        for (int i = 0; i < entries; ++i) {
            QByteArray entry;
            putU32(entry, quint32(bodyStart + i * bof(0x0010).size()));
            entry.append(QByteArray("\0\0\1\0", 4)); // visible worksheet, name of one byte-wide character
            globals += record(0x0085, entry + "x");
            body += bof(0x0010);
        }
        for (int i = 0; i < entries; ++i)
            body += eof();
        QTest::newRow("overlapping sheets")
            << compoundFile(globals + eof() + body).bytes << QStringLiteral("overlap") << ErrorKind::Damaged;
    }
    {
        QByteArray stream = workbookStream(std::vector<Sheet>{{QStringLiteral("A"), number(0, 0, 1.0)},
                                                              {QStringLiteral("B"), number(0, 0, 2.0)}});
        const qsizetype firstEntry = bof(0x0005).size();
        const qsizetype secondEntry = firstEntry + 4 + 4 + 4 + 1;
        setU32(stream, secondEntry + 4, qFromLittleEndian<quint32>(stream.constData() + firstEntry + 4));
        QTest::newRow("sheets sharing data")
            << compoundFile(stream).bytes << QStringLiteral("overlap") << ErrorKind::Damaged;
    }
    QTest::newRow("column beyond IV") << compoundFile(workbookStream(number(0, 300, 1.0))).bytes
                                      << QStringLiteral("beyond column IV") << ErrorKind::Damaged;
    QTest::newRow("short NUMBER") << compoundFile(workbookStream(record(0x0203, QByteArray(6, '\0')))).bytes
                                  << QStringLiteral("too short") << ErrorKind::Damaged;
    {
        QByteArray stream = workbookStream(number(0, 0, 1.0));
        // BOUNDSHEET's offset (right after the globals' BOF) pointing past the stream.
        setU32(stream, bof(0x0005).size() + 4, quint32(stream.size() + 100));
        QTest::newRow("sheet offset past end")
            << compoundFile(stream).bytes << QStringLiteral("past the end") << ErrorKind::Damaged;
    }
    {
        const QString text = QStringLiteral("Cultivar\tS0\r\nFeijão\t1\r\n");
        QByteArray bytes;
        for (QChar c : text)
            putU16(bytes, c.unicode());
        QTest::newRow("UTF-16 text without a byte-order mark")
            << bytes << QStringLiteral("texto em UTF-16") << ErrorKind::NotThisFormat;
    }
    QTest::newRow("Excel 2003 XML")
        << QByteArray("<?xml version=\"1.0\"?>\n<Workbook "
                      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"></Workbook>")
        << QStringLiteral("planilha XML do Excel 2003") << ErrorKind::NotThisFormat;
    QTest::newRow("PDF") << QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") << QStringLiteral("documento PDF")
                         << ErrorKind::NotThisFormat;
    QTest::newRow("OpenDocument text")
        << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(22, '\0') +
               QByteArray("mimetypeapplication/vnd.oasis.opendocument.text")
        << QStringLiteral("documento de texto OpenDocument (.odt)") << ErrorKind::NotThisFormat;
    QTest::newRow("password-protected xlsx")
        << compoundFile(QByteArray(5000, '\x5A'), {9, true, 1, QStringLiteral("EncryptedPackage")}).bytes
        << QStringLiteral("Excel 2007 ou posterior (.xlsx) protegida por senha") << ErrorKind::Encrypted;
    QTest::newRow("Excel 95 encryption")
        << compoundFile(bof(0x0005, 0x0500) + record(0x002F, QByteArray(4, '\x01')) + eof(),
                        {9, true, 1, QStringLiteral("Book")})
               .bytes
        << QStringLiteral("criptografia do Excel 95") << ErrorKind::Encrypted;
    QTest::newRow("XOR obfuscation")
        << compoundFile(workbookStream(number(0, 0, 1.0), record(0x002F, QByteArray(6, '\0')))).bytes
        << QStringLiteral("ofuscação XOR") << ErrorKind::Encrypted;
    QTest::newRow("encryption record cut short")
        << compoundFile(
               workbookStream(number(0, 0, 1.0), record(0x002F, QByteArray("\x01\x00\x01\x00\x01\x00", 6))))
               .bytes
        << QStringLiteral("encryption record is too short") << ErrorKind::Damaged;
}

void TestXlsReader::badBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(ErrorKind, kind);
    ErrorKind got = ErrorKind::Other;
    const QString error = loadError([&] { touchAllCells(XlsReader::read(bytes)); }, &got);
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(got, kind);
}

void TestXlsReader::badFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("does-not-exist.xls") << QStringLiteral("não existe");
    QTest::newRow("folder") << QStringLiteral(".") << QStringLiteral("é uma pasta do sistema");
    QTest::newRow("text renamed") << QStringLiteral("expected.json") << QStringLiteral("é um texto");
    QTest::newRow("python script") << QStringLiteral("make_fixtures.py") << QStringLiteral("é um texto");
}

void TestXlsReader::badFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    const QString full = QFileInfo(fixture(QStringLiteral("expected.json"))).absolutePath() + '/' + path;
    const QString error = loadError([&] { XlsReader::open(full); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(full)), qPrintable(error)); // says which file
}

// Key streams of RFC 6229 (the first 16 bytes at offset 0), which pin down our RC4.
void TestXlsReader::rc4KeyStream_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("40-bit key") << QByteArray::fromHex("0102030405")
                                << QByteArray::fromHex("b2396305f03dc027ccc3524a0a1118a8");
    QTest::newRow("128-bit key") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10")
                                 << QByteArray::fromHex("9ac7cc9a609d1ef7b2932899cde41b97");
}

void TestXlsReader::rc4KeyStream()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, stream);
    QByteArray zeros(16, '\0');
    varnel::sheet::Rc4(key).apply(zeros.data(), zeros.size());
    QCOMPARE(zeros.toHex(), stream.toHex());
}

// Files written by real programs (fixtures/make_writer_fixtures.py): the three cultivar rows
// read through whatever the file puts in the way, or a refusal that names the real cause.
void TestXlsReader::writerFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<ErrorKind>("kind"); // Other: the workbook loads
    QTest::addColumn<QString>("message");
    const ErrorKind loads = ErrorKind::Other;
    // LibreOffice encrypts a workbook whose structure is protected under the default
    // password, with or without a password for the protection itself.
    QTest::newRow("structure protected, RC4") << "libreoffice_structure_protected.xls" << loads << QString();
    QTest::newRow("structure password, RC4") << "libreoffice_structure_password.xls" << loads << QString();
    QTest::newRow("default password, CryptoAPI") << "cryptoapi_default_password.xls" << loads << QString();
    QTest::newRow("default password, CryptoAPI 40-bit")
        << "cryptoapi_default_password_40bit.xls" << loads << QString();
    // Gnumeric's Excel 95 export says UTF-16 over single-byte names and UTF-16 texts.
    QTest::newRow("Excel 95, code page 1200") << "gnumeric_excel95_codepage1200.xls" << loads << QString();
    const QString openPassword = QStringLiteral("protegida por uma senha de abertura");
    QTest::newRow("open password, RC4")
        << "libreoffice_open_password.xls" << ErrorKind::Encrypted << openPassword;
    QTest::newRow("open password, CryptoAPI")
        << "cryptoapi_open_password.xls" << ErrorKind::Encrypted << openPassword;
    QTest::newRow("ods renamed") << "ods_named_xls.xls" << ErrorKind::NotThisFormat
                                 << QStringLiteral("planilha OpenDocument (.ods");
    QTest::newRow("xlsx renamed") << "xlsx_named_xls.xls" << ErrorKind::NotThisFormat
                                  << QStringLiteral("Excel 2007 ou posterior (.xlsx)");
    QTest::newRow("UTF-16 text") << "utf16_text_named_xls.xls" << ErrorKind::NotThisFormat
                                 << QStringLiteral("texto em UTF-16");
}

void TestXlsReader::writerFiles()
{
    QFETCH(QString, file);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    const QString path = fixture(QStringLiteral("writers/") + file);
    if (kind != ErrorKind::Other) {
        ErrorKind got = ErrorKind::Other;
        const QString error = loadError([&] { XlsReader::open(path); }, &got);
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(got, kind);
        return;
    }
    const Workbook book = XlsReader::open(path);
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.lastRow(), 3);
    QCOMPARE(sheet.lastColumn(), 4);
    const QStringList names{QStringLiteral("Feijão preto"), QStringLiteral("Feijão branco"),
                            QStringLiteral("Café")};
    const double means[3][3] = {{10, 8, 7}, {4.52, 3.91, 3.6}, {2.5, 2.1, 1.9}};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(sheet.value(r + 1, 1).text, names[r]);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(sheet.value(r + 1, c + 2).number, means[r][c]);
    }
    if (file.startsWith(QStringLiteral("gnumeric")))
        QCOMPARE(sheet.name(), QStringLiteral("cultivares.csv")); // a single-byte name under 1200
    else
        QCOMPARE(sheet.name(), QStringLiteral("Plan1"));
}

// A 6 KB workbook whose used block is 65,536 x 256 because of one note in IV65536 holds
// its 13 cells, not the block.
void TestXlsReader::farNoteKeepsCellsSparse()
{
    const Workbook book = XlsReader::open(fixture(QStringLiteral("writers/far_note_iv65536.xls")));
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.lastRow(), 65536);
    QCOMPARE(sheet.lastColumn(), 256);
    QCOMPARE(sheet.cells().size(), size_t(13));
    QCOMPARE(sheet.value(65536, 256).text, QStringLiteral("nota"));
    QCOMPARE(sheet.value(3, 4).number, 1.9);
    QCOMPARE(sheet.value(4, 1).kind, Kind::Empty);
}

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
