// SPDX-License-Identifier: GPL-3.0-or-later
// The estimates writer, checked by reading its files back with programs that share no code
// with it (openpyxl for .xlsx, Python's zipfile and XML parser for .ods, its csv module for
// .csv), and against targets and devices that fail.
#include "stats/Analysis.h"
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "report/GridWriter.h"
#include "report/WriterParts.h"

#include "PackageBuilder.h"

#include <csignal>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

using varnel::CellStore;
using namespace varnel::report;

// Lets QVariant carry OutputFormat, which is how the data tables hand it to a test through
// addColumn and QFETCH. It stands at global scope because the macro specialises a template of Qt's
// own namespace.
Q_DECLARE_METATYPE(varnel::report::OutputFormat)

namespace {

// Two example populations with the figures worked out by hand, one whose name reads like a
// number, one with the characters a .csv must quote, one with runs of spaces, and one whose
// mean is not a number.
struct Population
{
    QString name;
    // Twelve texts, one short of the grid's columns: texts[i] belongs to column i + 1, because
    // column 0 holds the name.
    QStringList texts; // S0 .. u+a with "." as decimal separator
    // The same twelve figures as numbers, in the order of texts; a change to one list needs the
    // same change in the other.
    std::vector<double> values;
};

// The order is part of the contract: population i lands in grid row i + 1, and tests pick rows by
// position. Row 2 is the name that needs quoting, row 4 the one with equal means, and the expected
// .csv texts spell out all four in this order.
const std::vector<Population>& populations()
{
    static const std::vector<Population> rows = {
        {QStringLiteral("Cultivar A"),
         {"10", "8", "7", "25.0000", "9.2500", "10.0001", "-4.0000", "-39.9996", "-19.9998", "-9.9999",
          "-0.0400", "6.0001"},
         {10, 8, 7, 25, 9.25, 10.0001, -4, -39.9996, -19.9998, -9.9999, -0.04, 6.0001}},
        {QStringLiteral("Linhagem \"B\"; nº 2, única"),
         {"4.52", "3.91", "3.60", "12.0300", "4.6550", "4.5207", "-1.2257", "-27.1131", "-13.5566", "-6.7783",
          "-0.0123", "3.2950"},
         {4.52, 3.91, 3.6, 12.03, 4.655, 4.5207, -1.2257, -27.1131, -13.5566, -6.7783, -0.0123, 3.295}},
        {QStringLiteral("123"),
         {"2.5", "2.1", "1.9", "6.5000", "2.4750", "2.5000", "-0.8000", "-32.0000", "-16.0000", "-8.0000",
          "-0.0080", "1.7000"},
         {2.5, 2.1, 1.9, 6.5, 2.475, 2.5, -0.8, -32, -16, -8, -0.008, 1.7}},
        {QStringLiteral("  Linha  com   espaços "),
         {"10", "10", "10", "30.0000", "12.5000", "10.0001", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000",
          "10.0001"},
         {10, 10, 10, 30, 12.5, 10.0001, 0, 0, 0, 0, 0, 10.0001}},
    };
    return rows;
}

// Takes its text by value, so the shared example texts keep their points. It is meant for figures
// only: a name with a full stop in it would be changed too.
QString withSeparator(QString text, QChar separator)
{
    return text.replace(u'.', separator);
}

// Builds the grid the writers start from: headings in row 0, then one row for each population.
// Cells are addressed column first, then row. Only the figures get the separator, so a name must
// come back exactly as it stands in populations().
CellStore exampleGrid(QChar separator)
{
    CellStore cells;
    cells.setColCount(varnel::EstimatesColumnCount);
    cells.setRowCount(int(populations().size()) + 1);
    for (int col = 0; col < varnel::EstimatesColumnCount; ++col)
        cells.setCell(col, 0, varnel::columnHeadings()[size_t(col)]);
    int row = 1;
    for (const Population& p : populations()) {
        cells.setCell(0, row, p.name);
        for (int col = 1; col < varnel::EstimatesColumnCount; ++col)
            cells.setCell(col, row, withSeparator(p.texts[col - 1], separator));
        ++row;
    }
    return cells;
}

// Runs the Python reader on a file and returns the JSON it prints. A script that ends with an
// error only warns here; output that does not parse gives an empty object, and the caller's own
// checks on sheets and rows then fail.
QJsonObject readBack(const QString& path, QChar csvSeparator = u',')
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QFINDTESTDATA("read_back.py"), path, QString(csvSeparator)});
    // Also false when Python could not be started at all, so both cases stop the whole run.
    if (!process.waitForFinished(60000))
        qFatal("read_back.py did not finish");
    const QByteArray err = process.readAllStandardError();
    if (process.exitCode() != 0)
        qWarning("read_back.py: %s", err.constData());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Lists hidden and system files as well, so that a temporary file left by a save shows up. Folders
// are not listed, and sorting by name makes the result comparable with a fixed list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

// A device that accepts the first bytes and then fails, like a full disk.
class FailingDevice final : public QIODevice
{
public:
    // The room is counted in bytes. The device opens itself, so a test can pass it straight to the
    // writer.
    explicit FailingDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }

protected:
    // QIODevice leaves this pure virtual, so it has to exist; the device is write-only, and -1 is
    // the answer for an error.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override
    {
        // With room for 100 bytes, a write of 150 is taken in part and returns 100; the next one
        // finds no room, sets the message and returns -1. The message is therefore there only
        // after the short write, and a writer has to carry on past a short count to meet it.
        if (m_room <= 0) {
            setErrorString(QStringLiteral("Sem espaço no dispositivo"));
            return -1;
        }
        const qint64 taken = std::min(length, m_room);
        m_room -= taken;
        return taken;
    }

private:
    qint64 m_room;
};

} // namespace

// Each private slot is a test, and one ending in _data fills the table for the slot of the same
// name, which then runs once for each row. Tests that write files make their own temporary folder,
// so filesIn sees nothing from another test.
class GridWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void workbooksHoldTheGrid_data()
    {
        // QFETCH finds a column by the name of its variable and needs the very same type, so these
        // strings and types must match the fetches in the test.
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<QChar>("separator");
        QTest::newRow(".xlsx, decimal point") << OutputFormat::Xlsx << QChar(u'.');
        QTest::newRow(".xlsx, decimal comma") << OutputFormat::Xlsx << QChar(u',');
        QTest::newRow(".ods, decimal point") << OutputFormat::Ods << QChar(u'.');
        QTest::newRow(".ods, decimal comma") << OutputFormat::Ods << QChar(u',');
    }

    // Saves the example grid, then compares headings, cells and column widths as Python reads
    // them. The numbers are expected to be the same under both separators; of the things compared,
    // only the shown text in an .ods depends on it.
    void workbooksHoldTheGrid()
    {
        QFETCH(OutputFormat, format);
        QFETCH(QChar, separator);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("estimativas") + extensionOf(format));
        saveWorkbook(path, format, {estimatesSheet(exampleGrid(separator), separator)}, separator);
        // Saving must leave the finished file and nothing else beside it.
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()});

        const QJsonObject back = readBack(path);
        const QJsonArray sheets = back["sheets"].toArray();
        QCOMPARE(sheets.size(), 1);
        const QJsonObject sheet = sheets[0].toObject();
        QCOMPARE(sheet["name"].toString(), QStringLiteral("Estimativas"));
        QCOMPARE(sheet["frozenRows"].toInt(), 1);
        const QJsonArray rows = sheet["cells"].toArray();
        QCOMPARE(rows.size(), qsizetype(populations().size()) + 1);

        // The longest text met in each column, in characters, gathered while the cells are
        // compared and held against the column widths at the end.
        std::vector<qsizetype> longest(varnel::EstimatesColumnCount, 0);
        const QJsonArray headings = rows[0].toArray();
        QCOMPARE(headings.size(), varnel::EstimatesColumnCount);
        for (int col = 0; col < varnel::EstimatesColumnCount; ++col) {
            const QJsonObject cell = headings[col].toObject();
            QCOMPARE(cell["type"].toString(), QStringLiteral("s"));
            QCOMPARE(cell["value"].toString(), varnel::columnHeadings()[size_t(col)]);
            QVERIFY2(cell["bold"].toBool(), qPrintable(cell["value"].toString()));
            longest[size_t(col)] = cell["value"].toString().size();
        }
        for (size_t r = 0; r < populations().size(); ++r) {
            const Population& p = populations()[r];
            const QJsonArray row = rows[qsizetype(r) + 1].toArray();
            QCOMPARE(row.size(), varnel::EstimatesColumnCount);
            const QJsonObject name = row[0].toObject();
            QCOMPARE(name["type"].toString(), QStringLiteral("s")); // "123" too
            QCOMPARE(name["value"].toString(), p.name);
            QVERIFY(!name["bold"].toBool());
            longest[0] = std::max(longest[0], p.name.size());
            for (int col = 1; col < varnel::EstimatesColumnCount; ++col) {
                const QJsonObject cell = row[col].toObject();
                // Row and column for the failure message, such as "2:5". The named array keeps the
                // characters alive while QVERIFY2 uses the pointer.
                const QByteArray where = QByteArray::number(int(r) + 1) + ":" + QByteArray::number(col);
                QVERIFY2(cell["type"].toString() == u"n", where.constData());
                // The stored value is the number itself: "9,2500" and "9.2500" must both come back
                // as 9.25.
                QCOMPARE(cell["value"].toDouble(), p.values[size_t(col) - 1]);
                // Columns 1 to 3 are the means S0, S1 and S2, shown as they were entered (4.52);
                // the computed figures after them are shown with four decimals.
                QCOMPARE(cell["format"].toString(),
                         col <= 3 ? QStringLiteral("General") : QStringLiteral("0.0000"));
                if (format == OutputFormat::Ods) // the text shown beside the value
                    QCOMPARE(cell["text"].toString(), withSeparator(p.texts[col - 1], separator));
                // The texts with points serve for either separator, since the swap is one
                // character for one.
                longest[size_t(col)] = std::max(longest[size_t(col)], p.texts[col - 1].size());
            }
        }

        // Every column is at least as wide as its longest text: in .xlsx widths count the
        // default font's digits; in .ods they are lengths, a digit of the 10-point default
        // font being 0.196 cm wide.
        const QJsonArray widths = sheet["widths"].toArray();
        QCOMPARE(widths.size(), varnel::EstimatesColumnCount);
        for (int col = 0; col < varnel::EstimatesColumnCount; ++col) {
            // Brings both formats to a count of digits. In column T1 the longest text is
            // "25.0000", 7 characters, so an .ods needs at least 7 × 0.196 = 1.372 cm there.
            const double digits = widths[col].toDouble() / (format == OutputFormat::Ods ? 0.196 : 1.0);
            QVERIFY2(digits >= double(longest[size_t(col)]),
                     qPrintable(QStringLiteral("column %1: %2").arg(col).arg(digits)));
        }
    }

    // An OpenDocument package can be recognised from its first bytes only if the entry named
    // mimetype comes first, uncompressed and without an extra field. The reader checks those three
    // conditions, and the raw bytes are then looked at directly.
    void odsStartsWithItsTypeUncompressed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.ods"));
        saveWorkbook(path, OutputFormat::Ods, {estimatesSheet(exampleGrid(u'.'), u'.')}, u'.');
        const QJsonObject zip = readBack(path)["zip"].toObject();
        QCOMPARE(zip["firstName"].toString(), QStringLiteral("mimetype"));
        QVERIFY(zip["firstStored"].toBool());
        QCOMPARE(zip["firstExtraLength"].toInt(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A ZIP entry starts with a fixed header of 30 bytes, followed by its name; "mimetype" has
        // 8 letters, so the content begins at 38. The type string is 46 bytes long. An extra field
        // would push it further on.
        QCOMPARE(file.read(38 + 46).mid(38), QByteArray("application/vnd.oasis.opendocument.spreadsheet"));
    }

    void csvFollowsTheDecimalSeparator_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("expected");
        // The bars stand for the field separator, which each row below puts in on a copy of this
        // text.
        const QString headings = QStringLiteral("População|S0|S1|S2|T1|T2|u0|B(a)|B%|B/2|B/4|B 1%|u+a\r\n");
        // With a decimal comma the fields are parted by semicolons, so 25,0000 needs no quotes.
        // The second name is quoted and its inner quotes doubled, while "123" and the name with
        // runs of spaces go out bare, with every space kept.
        QTest::newRow("decimal comma: semicolons")
            << QChar(u',')
            << QString(headings).replace(u'|', u';') +
                   QStringLiteral(
                       "Cultivar "
                       "A;10;8;7;25,0000;9,2500;10,0001;-4,0000;-39,9996;-19,9998;-9,9999;-0,0400;6,0001\r\n"
                       "\"Linhagem \"\"B\"\"; nº 2, "
                       "única\";4,52;3,91;3,60;12,0300;4,6550;4,5207;-1,2257;-27,1131;"
                       "-13,5566;-6,7783;-0,0123;3,2950\r\n"
                       "123;2,5;2,1;1,9;6,5000;2,4750;2,5000;-0,8000;-32,0000;-16,0000;-8,0000;-0,0080;1,"
                       "7000\r\n"
                       "  Linha  com   espaços "
                       ";10;10;10;30,0000;12,5000;10,0001;0,0000;0,0000;0,0000;0,0000;0,0000;"
                       "10,0001\r\n");
        // The same grid with the two marks changed over. The second name holds both a semicolon
        // and a comma, so it must be quoted in this row as well.
        QTest::newRow("decimal point: commas")
            << QChar(u'.')
            << QString(headings).replace(u'|', u',') +
                   QStringLiteral(
                       "Cultivar "
                       "A,10,8,7,25.0000,9.2500,10.0001,-4.0000,-39.9996,-19.9998,-9.9999,-0.0400,6.0001\r\n"
                       "\"Linhagem \"\"B\"\"; nº 2, "
                       "única\",4.52,3.91,3.60,12.0300,4.6550,4.5207,-1.2257,-27.1131,"
                       "-13.5566,-6.7783,-0.0123,3.2950\r\n"
                       "123,2.5,2.1,1.9,6.5000,2.4750,2.5000,-0.8000,-32.0000,-16.0000,-8.0000,-0.0080,1."
                       "7000\r\n"
                       "  Linha  com   espaços "
                       ",10,10,10,30.0000,12.5000,10.0001,0.0000,0.0000,0.0000,0.0000,0.0000,"
                       "10.0001\r\n");
    }

    // Compares the file with the expected text, then has Python's csv module split it, which shows
    // that the quoting is understood by another reader and not merely as expected here.
    void csvFollowsTheDecimalSeparator()
    {
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("estimativas.csv"));
        saveWorkbook(path, OutputFormat::Csv, {estimatesSheet(exampleGrid(separator), separator)}, separator);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // UTF-8 byte-order mark
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), expected);

        // A csv reader splits it back into the grid's texts.
        const QJsonObject sheet = readBack(path, separator == u',' ? u';' : u',')["sheets"][0].toObject();
        const QJsonArray rows = sheet["cells"].toArray();
        QCOMPARE(rows.size(), qsizetype(populations().size()) + 1);
        // Row 2 is the hardest name, with quotes, a semicolon and a comma. The next check, on its
        // S0, shows that the field after it still starts in the right place.
        QCOMPARE(rows[2].toArray()[0].toObject()["value"].toString(), populations()[1].name);
        QCOMPARE(rows[2].toArray()[1].toObject()["value"].toString(), withSeparator("4.52", separator));
        QVERIFY(sheet["bom"].toBool());
        QVERIFY(sheet["crlf"].toBool());
    }

    // Looks at the sheet before any file is written. Each cell is judged by itself: the three
    // changed ones in Cultivar A's row become text or empty, while the figures beside them stay
    // numbers.
    void textsThatAreNotNumbersStayText()
    {
        CellStore cells = exampleGrid(u',');
        cells.setCell(1, 1, QStringLiteral("n/d"));
        cells.setCell(2, 1, QStringLiteral("4.52")); // the other decimal mark
        cells.setCell(3, 1, QString());
        const OutputSheet sheet = estimatesSheet(cells, u',');
        QCOMPARE(sheet.rowCount(), size_t(populations().size() + 1));
        std::vector<OutputCell> scratch;
        const auto& row = sheet.row(1, scratch);
        QCOMPARE(int(row[1].kind), int(OutputCell::Kind::Text));
        QCOMPARE(row[1].text, QStringLiteral("n/d"));
        // Under a decimal comma "4.52" is no number, so it must stay text and not turn into some
        // other figure.
        QCOMPARE(int(row[2].kind), int(OutputCell::Kind::Text));
        QCOMPARE(int(row[3].kind), int(OutputCell::Kind::Empty));
        QCOMPARE(int(row[4].kind), int(OutputCell::Kind::Number));
        QCOMPARE(row[4].number, 25.0);
        // Rows past RowCount and columns past the 13 are not the grid's.
        cells.setCell(13, 1, QStringLiteral("extra"));
        // The grid has five rows, 0 to 4, so this cell lies outside it, as does column 13, the
        // first one past the table.
        cells.setCell(0, 9, QStringLiteral("not shown"));
        const OutputSheet again = estimatesSheet(cells, u',');
        QCOMPARE(again.rowCount(), size_t(populations().size() + 1));
        QCOMPARE(again.row(1, scratch).size(), size_t(varnel::EstimatesColumnCount));
    }

    void analysisSheetHoldsTheFigures()
    {
        const CellStore cells = exampleGrid(u',');
        // Without a trial error the sheet holds only the name and the figures that come from the
        // means. With one, ten more columns follow, from index 12 on, and the first twelve keep
        // their places.
        const OutputSheet plain = analysisSheet(cells, u',', std::nullopt);
        QCOMPARE(plain.name, QStringLiteral("Análise"));
        std::vector<OutputCell> scratch;
        QCOMPARE(plain.rowCount(), size_t(populations().size() + 1));
        QCOMPARE(plain.row(0, scratch).size(), size_t(12)); // the name and eleven figures
        QCOMPARE(plain.row(0, scratch)[1].text, QStringLiteral("ID1%"));

        const OutputSheet inferred = analysisSheet(cells, u',', varnel::TrialError{0.35, 4, 66});
        QCOMPARE(inferred.row(0, scratch).size(), size_t(22));
        QCOMPARE(inferred.row(0, scratch)[12].text, QStringLiteral("EP(B)"));
        const std::vector<OutputCell> a = inferred.row(1, scratch);
        QCOMPARE(a[0].text, QStringLiteral("Cultivar A"));
        QCOMPARE(int(a[1].kind), int(OutputCell::Kind::Number));
        QCOMPARE(a[1].number, 20.0);    // 100 * (10 - 8) / 10
        // The grid shows 10.0001 for this population's u0, so a value of 10 shows that the figure
        // is not taken from that cell.
        QCOMPARE(a[3].number, 10.0);    // exact u0
        // The root is 0.547722..., but the cell holds the number as rounded for display. QCOMPARE
        // allows doubles a relative difference of about 1e-12 only, so the unrounded value would
        // fail here.
        QCOMPARE(a[12].number, 0.5477); // sqrt(24 * 0.35 / 28), as shown
        QCOMPARE(a[12].text, QStringLiteral("0,5477"));
        QCOMPARE(inferred.decimals[12], 4);
        // 10, 10, 10: no fall from S0 to S1, so the ratio of falls is a dash, kept as text.
        const auto& flat = inferred.row(4, scratch);
        QCOMPARE(int(flat[11].kind), int(OutputCell::Kind::Text));
        QCOMPARE(flat[11].text, varnel::undefinedFigureText);
        // Only the undefined ratio turns to text; the first figure, 100 × (10 - 10) / 10 = 0, is
        // still a number.
        QCOMPARE(int(flat[1].kind), int(OutputCell::Kind::Number));
    }

    void worksheetNamesForFiles_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        // Folder and last extension go, so "milho.v2.xls" keeps its inner point and gives
        // "milho.v2".
        QTest::newRow("plain") << QStringList{"/dados/Ensaio 2024.xls", "/dados/milho.v2.xls"}
                               << QStringList{"Ensaio 2024", "milho.v2"};
        QTest::newRow("same name in two folders")
            << QStringList{"/a/ensaio.xls", "/b/ensaio.xls", "/c/ensaio.xls"}
            << QStringList{"ensaio", "ensaio (2)", "ensaio (3)"};
        QTest::newRow("letter case does not tell names apart")
            << QStringList{"/a/Ensaio.xls", "/b/ENSAIO.xls"} << QStringList{"Ensaio", "ENSAIO (2)"};
        // Both names cut to 31 characters end in "milh" and clash. The suffix " (2)" needs 4 of
        // the 31, which leaves 27 for the name; the 27th is a space, and it is dropped so that
        // only one space stands before the bracket.
        QTest::newRow("cut at 31 characters")
            << QStringList{"/a/Ensaio de produtividade de milho safra 2024.xls",
                           "/b/Ensaio de produtividade de milho safra 2025.xls"}
            << QStringList{"Ensaio de produtividade de milh", "Ensaio de produtividade de (2)"};
        // Each refused character becomes one underscore, and so do apostrophes at either end of a
        // name.
        QTest::newRow("characters a sheet name cannot hold")
            << QStringList{"/a/[lote 1] a:b*c?.xls", "/a/'aspas'.xls"}
            << QStringList{"_lote 1_ a_b_c_", "_aspas_"};
        // "History" is reserved by Excel, so it is numbered as though already taken. A file called
        // just ".xls" has no base name left and gets the stock name.
        QTest::newRow("reserved and empty")
            << QStringList{"/a/History.xls", "/a/.xls"} << QStringList{"History (2)", "Planilha"};
    }

    // Checks the names themselves first, then writes one workbook with a sheet for each and reads
    // them back; a name altered on the way to the file shows up as a difference, and so does a
    // change of order.
    void worksheetNamesForFiles()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        QCOMPARE(worksheetNamesFor(paths), names);

        // The spreadsheet program takes them as they are.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("varios.xlsx"));
        OutputWorkbook book;
        for (const QString& name : names)
            book.push_back(estimatesSheet(exampleGrid(u'.'), u'.', name));
        saveWorkbook(path, OutputFormat::Xlsx, book, u'.');
        QStringList read;
        for (const QJsonValue& sheet : readBack(path)["sheets"].toArray())
            read << sheet.toObject()["name"].toString();
        QCOMPARE(read, names);
    }

    void failingDeviceIsAnError()
    {
        // The example .csv is several hundred bytes long, so 100 bytes run out partway through it.
        FailingDevice device(100);
        try {
            writeWorkbook(device, OutputFormat::Csv, {estimatesSheet(exampleGrid(u'.'), u'.')}, u'.');
            QFAIL("no error");
        } catch (const varnel::Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Sem espaço no dispositivo")),
                     qPrintable(e.message()));
        }
    }

    // Each target is out of reach for a different reason. The test creates arquivo.txt and
    // pasta.xlsx for all three rows, so the second and third paths run into something that is
    // really there.
    void unwritableTargetsChangeNothing_data()
    {
        QTest::addColumn<QString>("target"); // below the test's folder
        QTest::newRow("missing folder") << "nao/existe/a.xlsx";
        QTest::newRow("folder is a file") << "arquivo.txt/a.xlsx";
        QTest::newRow("target is a folder") << "pasta.xlsx";
    }

    void unwritableTargetsChangeNothing()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        QFile existing(dir.filePath(QStringLiteral("arquivo.txt")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("antigo");
        existing.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta.xlsx")));
        const QString path = dir.filePath(target);
        try {
            saveWorkbook(path, OutputFormat::Xlsx, {estimatesSheet(exampleGrid(u'.'), u'.')}, u'.');
            QFAIL("no error");
        } catch (const varnel::Error& e) {
            // Only the opening of the message and the path are fixed; the reason after the colon
            // varies with the target and the system.
            QVERIFY2(e.message().startsWith(QStringLiteral("Não foi possível gravar o arquivo \"%1\": ")
                                                .arg(QDir::toNativeSeparators(path))),
                     qPrintable(e.message()));
        }
        QCOMPARE(filesIn(dir.path()), QStringList{"arquivo.txt"});
        // filesIn lists no folders, so the target that is a folder needs a check of its own:
        // nothing may have been put inside it.
        QVERIFY(QDir(dir.filePath(QStringLiteral("pasta.xlsx"))).isEmpty());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("antigo"));
    }

    // The disk fills up halfway through: the old file stays whole and nothing else is left.
    void writeFailingHalfwayKeepsTheOldFile_data()
    {
        QTest::addColumn<OutputFormat>("format");
        QTest::newRow(".csv") << OutputFormat::Csv;
        QTest::newRow(".ods") << OutputFormat::Ods;
        QTest::newRow(".xlsx") << OutputFormat::Xlsx;
    }

    // Brings about a real failed write by a limit on file size. The order matters: the full size
    // is measured first, the limit covers nothing but the save, and the checks wait until it is
    // lifted.
    void writeFailingHalfwayKeepsTheOldFile()
    {
        QFETCH(OutputFormat, format);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("estimativas") + extensionOf(format));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("conteúdo antigo");
        old.close();

        CellStore big = exampleGrid(u'.');
        big.setRowCount(3001);
        // Rows 0 to 4 come from exampleGrid, so filling starts at 5. The texts differ from cell to
        // cell (row 5, column 4 gives "5.0004"), which keeps the compressed formats large too.
        for (int row = 5; row < 3001; ++row)
            for (int col = 0; col < varnel::EstimatesColumnCount; ++col)
                big.setCell(col, row,
                            col == 0 ? QStringLiteral("Cultivar %1").arg(row)
                                     : QStringLiteral("%1.%2").arg(row).arg(col, 4, 10, QChar(u'0')));
        const OutputWorkbook book{estimatesSheet(big, u'.')};
        const qsizetype size = workbookBytes(format, book, u'.').size();
        // Twice the limit of 8192 set below, so the write is bound to fail before half of the file
        // is out.
        QVERIFY2(size > 16384, qPrintable(QString::number(size)));

        // Files may grow to 8 KiB only, for this process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // Only the soft limit is lowered; with the hard one untouched, the process may raise it
        // again without special rights.
        limited.rlim_cur = 8192;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The message is kept for later because a failing check returns from the test at once, and
        // here that would leave the limit in force for everything after it. If nothing is thrown
        // it stays empty, and the check on its opening fails.
        QString message;
        try {
            saveWorkbook(path, format, book, u'.');
        } catch (const varnel::Error& e) {
            message = e.message();
        }
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY2(message.startsWith(QStringLiteral("Não foi possível gravar o arquivo \"%1\": ")
                                        .arg(QDir::toNativeSeparators(path))),
                 qPrintable(message));
        // The file under the old name must be the only one, so a partly written temporary file has
        // to be removed after the failure.
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), QStringLiteral("conteúdo antigo"));

        // With room again the same call replaces it.
        saveWorkbook(path, format, book, u'.');
        // The package's creation time may have moved on by a second, and its compressed size
        // by a few bytes with it.
        QVERIFY2(qAbs(QFileInfo(path).size() - size) < 64,
                 qPrintable(QString::number(QFileInfo(path).size())));
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()});
    }

    void formatByExtension_data()
    {
        QTest::addColumn<QString>("path");
        // The format travels as a plain int so that -1 can stand for an empty result.
        QTest::addColumn<int>("format"); // -1: none
        QTest::newRow("xlsx") << "/a/b.xlsx" << int(OutputFormat::Xlsx);
        QTest::newRow("upper case") << "/a/B.ODS" << int(OutputFormat::Ods);
        QTest::newRow("csv") << "b - estimativas.csv" << int(OutputFormat::Csv);
        QTest::newRow("xls is read, not written") << "/a/b.xls" << -1;
        QTest::newRow("no extension") << "/a/xlsx" << -1;
        QTest::newRow("folder named like one") << "/a.xlsx/b" << -1;
    }

    // Only the extension of the last part of the path counts, in either letter case. The format
    // has to be one that can be written, which is why .xls finds none.
    void formatByExtension()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        const auto found = outputFormatFor(path);
        QCOMPARE(found ? int(*found) : -1, format);
    }

    // What the read-back of a written .xlsx must catch: a part cut short (libxlsxwriter's
    // temporary file on a full disk) or damaged, with every checksum right.
    void cutPackagesAreCaught_data()
    {
        QTest::addColumn<QByteArray>("worksheet");
        QTest::addColumn<bool>("whole");
        const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\">"
                                 "<v>1.5</v></c></row></sheetData></worksheet>";
        QTest::newRow("whole") << sheet << true;
        // Keeps the tag and one character of its value, so the part ends in "<v>1".
        QTest::newRow("cut within a cell") << sheet.left(sheet.indexOf("<v>") + 4) << false;
        // All cells are complete here; only the closing tag of the root is gone.
        QTest::newRow("cut before the root's end") << sheet.left(sheet.indexOf("</worksheet>")) << false;
        // The part still begins and ends as it should, so looking at its last tag would not be
        // enough: the broken cell tag in the middle is found only by parsing all of it.
        QTest::newRow("rows cut out between the ends")
            << QByteArray(sheet).replace("<row r=\"1\"><c r=\"A1\">", "<row r=\"1\"><c r") << false;
        QTest::newRow("empty part") << QByteArray() << false;
    }

    // The package is built around the given worksheet with matching checksums, so a cut can be
    // noticed only from the XML inside.
    void cutPackagesAreCaught()
    {
        QFETCH(QByteArray, worksheet);
        QFETCH(bool, whole);
        QCOMPARE(detail::wholePackage(varnel::fuzz::singleSheetXlsx(worksheet)), whole);
    }

    // The opposite case to cutPackagesAreCaught: the XML stays well formed, since <Worksheet/>
    // closes itself too, and only the checksum gives the change away.
    void damagedArchiveIsCaught()
    {
        QByteArray bytes = varnel::fuzz::singleSheetXlsx("<worksheet/>");
        QVERIFY(detail::wholePackage(bytes));
        const qsizetype at = bytes.indexOf("<worksheet/>");
        bytes[at + 1] = 'W'; // the stored bytes no longer match their checksum
        QVERIFY(!detail::wholePackage(bytes));
        QVERIFY(!detail::wholePackage(bytes.left(bytes.size() / 2)));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The include after it brings in
// moc's output, which a Q_OBJECT class declared in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(GridWriterTest)
#include "tst_gridwriter.moc"
