// SPDX-License-Identifier: GPL-3.0-or-later
// The .ods reader against LibreOffice reading the same files: the first sheet of each
// fixture, exported by LibreOffice as CSV (fixtures/export_libreoffice_csv.py writes
// NAME.libreoffice.csv beside NAME.ods), must be what the reader gives, cell by cell.
// Texts must be equal; numbers equal at the precision LibreOffice wrote them. LibreOffice
// still writes dates, times and percentages formatted, and those are read back here as
// the numbers they show. Where LibreOffice shows something other than the value the file
// stores, the test names the cell, says why, and gives the value instead.
//
// Fixtures: tests/sheet/fixtures/formats (written by LibreOffice and Gnumeric) and
// tests/sheet/fixtures/ods_debian (.ods files that Debian packages ship; see its README).
#include "../CellExpectation.h"
#include "core/Errors.h"
#include "sheet/Workbook.h"
#include "sheet/WorkbookFile.h"

#include <cfloat>
#include <cmath>
#include <QDate>
#include <QRegularExpression>
#include <QtTest>

using varnel::sheet::CellValue;
using varnel::sheet::Workbook;
using varnel::sheet::WorkbookFormat;
using varnel::sheet::Worksheet;
using Kind = CellValue::Kind;

namespace {

QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("../fixtures/") + name);
}

// RFC 4180 as LibreOffice writes it: comma, double quotes doubled, line breaks inside
// quotes, LF between records.
QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            any = true;
        } else if (c == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
        } else if (c != u'\r') {
            field += c;
            any = true;
        }
    }
    if (any)
        rows << (row << field);
    return rows;
}

// A plain number as LibreOffice writes it ("-0.75", "4.44089209850063E-016"), with half
// a unit in its last written digit as the precision it carries.
struct Written
{
    double value;
    double halfUnit;
};

std::optional<Written> parseNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^(-?)(\d+)(?:\.(\d+))?(?:E([+-]\d+))?$)"));
    const auto m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const int exponent = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const qsizetype decimals = m.captured(3).size();
    return Written{value, 0.5 * std::pow(10.0, double(exponent - decimals))};
}

// "12:30:00 PM", "56:05:02.47" (a duration), as a fraction of days.
std::optional<Written> parseTime(const QString& text)
{
    static const QRegularExpression time(QStringLiteral(R"(^(\d+):(\d\d):(\d\d)(?:\.(\d+))?(?: ([AP])M)?$)"));
    const auto m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int hours = m.captured(1).toInt();
    if (!m.captured(5).isEmpty())
        hours = hours % 12 + (m.captured(5) == u"P" ? 12 : 0);
    const QString fraction = m.captured(4);
    const double seconds = hours * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toInt() +
                           (fraction.isEmpty() ? 0.0 : QStringLiteral("0.%1").arg(fraction).toDouble());
    return Written{seconds / 86400, 0.5 * std::pow(10.0, -double(fraction.size())) / 86400};
}

// "2024-03-15" or "12/25/2008" (en-US), optionally followed by a time, as a serial day
// number counted from 1899-12-30.
std::optional<Written> parseDate(const QString& text)
{
    static const QRegularExpression date(
        QStringLiteral(R"(^(?:(\d{4})-(\d\d)-(\d\d)|(\d{1,2})/(\d{1,2})/(\d{4}))(?: (.*))?$)"));
    const auto m = date.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day = m.captured(1).isEmpty()
                          ? QDate(m.captured(6).toInt(), m.captured(4).toInt(), m.captured(5).toInt())
                          : QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    Written w{double(QDate(1899, 12, 30).daysTo(day)), 0};
    if (!m.captured(7).isEmpty()) {
        const auto time = parseTime(m.captured(7));
        if (!time)
            return std::nullopt;
        w.value += time->value;
        w.halfUnit = time->halfUnit;
    }
    return w;
}

// The number a shown text stands for: plain, percentage, date or time.
std::optional<Written> shownNumber(const QString& shown)
{
    if (shown.endsWith(u'%')) {
        auto n = parseNumber(shown.chopped(1));
        if (n) {
            n->value /= 100;
            n->halfUnit /= 100;
        }
        return n;
    }
    if (auto n = parseNumber(shown))
        return n;
    if (auto n = parseDate(shown))
        return n;
    return parseTime(shown);
}

QString errorText(int code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    }
    return QStringLiteral("(error code %1)").arg(code);
}

// As the shared description, with an error named as LibreOffice shows it.
QString describe(const CellValue& v)
{
    return v.kind == Kind::Error ? QStringLiteral("error %1").arg(errorText(v.errorCode))
                                 : cellexpectation::describe(v);
}

bool closeTo(double got, const Written& want)
{
    return std::abs(got - want.value) <= want.halfUnit + 4 * DBL_EPSILON * std::abs(want.value);
}

// Whether the reader's value is what LibreOffice shows.
bool matchesShown(const CellValue& got, const QString& shown)
{
    switch (got.kind) {
    case Kind::Empty:
        return shown.isEmpty();
    case Kind::Text:
        return got.text == shown;
    case Kind::Number: {
        const auto want = shownNumber(shown);
        return want && closeTo(got.number, *want);
    }
    case Kind::Boolean:
        return shown == (got.boolean ? u"TRUE" : u"FALSE");
    case Kind::Error:
        return shown == errorText(got.errorCode);
    case Kind::Uncalculated:
        return false;
    }
    return false;
}

// An error value given instead of LibreOffice's, by its text.
QVariant givenError(const QString& text)
{
    return QVariantList{QStringLiteral("error"), text};
}

// Whether the reader's value is the one a test gives instead of LibreOffice's.
bool matchesGiven(const CellValue& got, const QVariant& want)
{
    if (want.typeId() == QMetaType::QVariantList)
        return got.kind == Kind::Error && errorText(got.errorCode) == want.toList().value(1).toString();
    if (want.typeId() == QMetaType::Double)
        return got.kind == Kind::Number && closeTo(got.number, {want.toDouble(), 0});
    if (want.typeId() == QMetaType::Bool)
        return got.kind == Kind::Boolean && got.boolean == want.toBool();
    if (!want.isValid())
        return got.kind == Kind::Empty;
    return got.kind == Kind::Text && got.text == want.toString();
}

QString cellName(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// Days counted from 1899-12-30 of an ISO date-time as a file stores it.
double serial(const QString& isoDateTime)
{
    const QDateTime t = QDateTime::fromString(isoDateTime, Qt::ISODateWithMs);
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

class TestOdsLibreOffice : public QObject
{
    Q_OBJECT
private slots:
    void firstSheetAsLibreOfficeShowsIt_data();
    void firstSheetAsLibreOfficeShowsIt();
};

void TestOdsLibreOffice::firstSheetAsLibreOfficeShowsIt_data()
{
    QTest::addColumn<QString>("ods");
    // Cells where LibreOffice's CSV is not the reference, with the value expected instead.
    QTest::addColumn<QVariantMap>("instead");

    QTest::newRow("LibreOffice values") << "formats/values_libreoffice.ods" << QVariantMap{};
    // Gnumeric writes the line break as text:line-break, which LibreOffice's CSV export
    // drops; its .xlsx of the same sheet and LibreOffice's own .ods have the break.
    QTest::newRow("Gnumeric values") << "formats/values_gnumeric.ods"
                                     << QVariantMap{{"A5", QStringLiteral("linha 1\nlinha 2")}};
    QTest::newRow("LibreOffice cultivars") << "formats/cultivars_libreoffice.ods" << QVariantMap{};
    QTest::newRow("Gnumeric cultivars") << "formats/cultivars_gnumeric.ods" << QVariantMap{};
    QTest::newRow("Debian: jOpenDocument, Gnumeric-written")
        << "ods_debian/rowscolumns-gnumeric.ods" << QVariantMap{};
    // LibreOffice's CSV export drops text:tab as it drops text:line-break.
    QTest::newRow("Debian: jOpenDocument test")
        << "ods_debian/test.ods"
        << QVariantMap{{"B3", QStringLiteral("Gestion\tdes droits\nnouvelle  arborescence ")}};
    QTest::newRow("Debian: jOpenDocument invoice") << "ods_debian/invoice.ods" << QVariantMap{};
    // A1 holds 0.5 under a French number format, which LibreOffice's CSV writes with a
    // decimal comma even unformatted. A12:A14 are =NOW(), which LibreOffice computes
    // afresh on loading; the file's result is the time it was saved. A18's logical value
    // is shown through a Portuguese format.
    const double saved = serial(QStringLiteral("2012-12-06T11:35:46.690"));
    QTest::newRow("Debian: jOpenDocument cell formats")
        << "ods_debian/cellFormat.ods"
        << QVariantMap{{"A1", 0.5}, {"A12", saved}, {"A13", saved}, {"A14", saved}, {"A18", true}};
    QTest::newRow("Debian: odfdom's empty spreadsheet")
        << "ods_debian/OdfSpreadsheetDocument.ods" << QVariantMap{};
    // Saved by a development build with =1/0 in I24:I28 stored as #NUM!. LibreOffice
    // recomputes the sheet on loading: #DIV/0! there, 2 instead of the stored 6 in the
    // ERROR.TYPE cells I5:I9, and G6 and C7 differ from the stored results in their last
    // digit. The reader keeps the results as the file stores them (from its content.xml).
    QVariantMap stored{{"G6", 3.8097381378579}, {"C7", 2.77082507542007}};
    for (int row = 5; row <= 9; ++row)
        stored.insert(QStringLiteral("I%1").arg(row), 6.0);
    for (int row = 24; row <= 28; ++row)
        stored.insert(QStringLiteral("I%1").arg(row), givenError(QStringLiteral("#NUM!")));
    QTest::newRow("Debian: LibreOffice's OpenCL test") << "ods_debian/cl-test.ods" << stored;
}

void TestOdsLibreOffice::firstSheetAsLibreOfficeShowsIt()
{
    QFETCH(QString, ods);
    QFETCH(QVariantMap, instead);
    const QString odsPath = fixture(ods);
    QVERIFY2(!odsPath.isEmpty(), qPrintable(ods));
    QFile csvFile(odsPath.chopped(4) + QStringLiteral(".libreoffice.csv"));
    QVERIFY2(csvFile.open(QIODevice::ReadOnly), qPrintable(csvFile.fileName()));
    const QList<QStringList> shown = parseCsv(QString::fromUtf8(csvFile.readAll()));

    const Workbook book = varnel::sheet::openWorkbook(odsPath);
    QCOMPARE(int(book.format()), int(WorkbookFormat::Ods));
    const Worksheet& sheet = book.worksheet(0);

    // The block ends at the last row and column LibreOffice shows something in (or a
    // given value stands).
    int lastRow = 1, lastColumn = 1, csvColumns = 1;
    for (int r = 0; r < shown.size(); ++r) {
        csvColumns = std::max(csvColumns, int(shown[r].size()));
        for (int c = 0; c < shown[r].size(); ++c)
            if (!shown[r][c].isEmpty()) {
                lastRow = std::max(lastRow, r + 1);
                lastColumn = std::max(lastColumn, c + 1);
            }
    }
    QCOMPARE(sheet.lastRow(), lastRow);
    QCOMPARE(sheet.lastColumn(), lastColumn);

    QStringList mismatches;
    QVariantMap unused = instead;
    for (int r = 1; r <= std::max(lastRow, int(shown.size())); ++r) {
        for (int c = 1; c <= std::max(lastColumn, csvColumns); ++c) {
            const QString name = cellName(r, c);
            const CellValue& got = sheet.value(r, c);
            const QString csv =
                r <= shown.size() && c <= shown[r - 1].size() ? shown[r - 1][c - 1] : QString();
            if (instead.contains(name)) {
                unused.remove(name);
                if (!matchesGiven(got, instead[name]))
                    mismatches << QStringLiteral("%1: got %2, expected %3 (LibreOffice shows \"%4\")")
                                      .arg(name, describe(got), QVariant(instead[name]).toString(), csv);
            } else if (!matchesShown(got, csv)) {
                mismatches
                    << QStringLiteral("%1: got %2, LibreOffice shows \"%3\"").arg(name, describe(got), csv);
            }
        }
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
    QVERIFY2(unused.isEmpty(), qPrintable(QStringList(unused.keys()).join(u' ')));
}

QTEST_GUILESS_MAIN(TestOdsLibreOffice)
#include "tst_odslibreoffice.moc"
