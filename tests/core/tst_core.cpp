// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"
#include "core/NumberTextInternal.h"
#include "support/CellTextPrinting.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <typeinfo>
#include <vector>

using namespace varnel;

namespace {

// Shows the ten bytes that carry an x87 extended value, in memory order, so the low end of the
// significand comes first: 1.0L gives 0000000000000080ff3f. The padding that follows them in a
// long double has no defined content, so it is left out of the text.
QString bits(long double v)
{
    unsigned char b[10];
    std::memcpy(b, &v, sizeof b);
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b).toHex();
}

// Compares bit patterns where == would compare values: 0 and -0 differ here, and a NaN equals
// itself. Ten bytes are compared because sizeof(long double) includes padding, which may differ
// between two equal values.
bool sameValue(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

// Keeps each report in order, repeats included, so a test can count the calls. GaugeLike below
// drops repeats.
struct RecordingProgress : ProgressSink
{
    std::vector<int> values;
    void setProgress(int value) override { values.push_back(value); }
};

// Fills rows 1.. with the three means and sets the counts the import would set.
CellStore gridWithMeans(const QList<QStringList>& rows)
{
    // Entry r of the list goes to grid row r + 1, as row 0 is for headings; the row count is
    // therefore one more than the number of entries, and an empty list gives a count of 1. A short
    // entry leaves its remaining means empty, and an entry of more than three texts runs on into
    // the computed columns.
    CellStore cells;
    cells.setColCount(EstimatesColumnCount);
    cells.setRowCount(int(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        cells.setCell(0, r + 1, QStringLiteral("cultivar %1").arg(r + 1));
        for (int c = 0; c < rows[r].size(); ++c)
            cells.setCell(c + 1, r + 1, rows[r][c]);
    }
    return cells;
}

// Collects the computed figures of one row, from column 4 (T1) to the last estimates column.
// Columns 0 to 3 hold the name and the three means, which a run only reads.
QStringList computedTexts(const CellStore& cells, int row)
{
    QStringList texts;
    for (int col = 4; col < EstimatesColumnCount; ++col)
        texts << cells.cell(col, row).toString();
    return texts;
}

// Takes the list by value, so the caller's texts stay as they are while the copy is changed. With
// a full stop as the separator the texts come back unchanged.
QStringList withSeparator(QStringList texts, QChar separator)
{
    for (QString& t : texts)
        t.replace(u'.', separator);
    return texts;
}

// Decimal text of 19 significant digits that lies half a unit of the 18th digit below
// the half point of the fourth decimal after `scaled` (the value times 10^4, truncated):
// the exact edge where the reduction to 18 digits does or does not reach the half.
QString belowHalfByHalfUnit(quint64 scaled)
{
    // For scaled = 12345 the head is 1.2345 and the tail has 19 - 5 = 14 digits: a 4, twelve nines
    // and a 5. The result is 1.23454999999999995, 19 digits in all. The value must have at most 17
    // digits, or the count of nines would go below zero.
    const QString q = QString::number(scaled);
    // Padding to five digits leaves at least one digit before the point: 12 becomes 00012 and then
    // 0.0012. These zeros are not significant, so the tail length is worked out from q and not
    // from the padded text.
    const QString padded = q.rightJustified(5, u'0');
    // Below 1E-4 the 18 digits start at the fifth decimal; otherwise at the first of q.
    const int tailLength = scaled == 0 ? 19 : 19 - int(q.size());
    const QString tail = u'4' + QString(tailLength - 2, u'9') + u'5';
    return padded.left(padded.size() - 4) + u'.' + padded.right(4) + tail;
}

// The run as first built: every pass recomputes every row, RowCount is read afresh for
// each pass and the pass number goes to the gauge after every row. The window's run must
// leave no trace that tells the two apart.
void hundredPassesReference(CellStore& cells, ProgressSink& progress, int& pass, int& row, QChar separator)
{
    // pass and row belong to the caller and are changed as the loop goes, so an exception from
    // computeEstimateRow leaves them at the pass and row that failed. A complete run leaves pass
    // at 101 and row one past the last data row.
    pass = 1;
    do {
        // The row count includes the heading row, hence the minus one. It is fixed for the length
        // of a pass: rows added by the progress sink are computed from the next pass on.
        const int n = cells.rowCount() - 1;
        if (n >= 1) {
            // Set only when there are data rows, so a grid without them leaves the caller's row
            // value as it was. The window's run has to do the same.
            row = 1;
            for (int i = 0; i < n; ++i) {
                computeEstimateRow(cells, row, separator);
                // The report comes after the row is computed and before row moves on. A row that
                // fails is therefore not reported, and row still names it.
                progress.setProgress(pass);
                ++row;
            }
        }
        ++pass;
    } while (pass != 101);
}

// Everything a run leaves that someone could look at.
struct RunOutcome
{
    QString error; // the error's type and message; empty after success
    int pass = 0;
    int row = 0;
    std::vector<int> pictures; // what a gauge that draws only changes shows, in order
    int progress = 0;          // the gauge's value at the end
    // Sixteen columns from row 0 to two rows past the last data row, so that a write outside the
    // computed block shows up as well.
    QList<QStringList> cells;  // every cell that could have been touched
    int rowCount = 0;

    bool operator==(const RunOutcome&) const = default;
};

// QCOMPARE finds this by argument lookup to print both sides of a failed comparison. It releases
// the result with delete[], so the text must come from qstrdup.
char* toString(const RunOutcome& o)
{
    QString pictures;
    for (int p : o.pictures)
        pictures += QString::number(p) + u' ';
    QString text = QStringLiteral("error=[%1] pass=%2 row=%3 progress=%4 rowCount=%5 pictures=[%6]")
                       .arg(o.error)
                       .arg(o.pass)
                       .arg(o.row)
                       .arg(o.progress)
                       .arg(o.rowCount)
                       .arg(pictures.trimmed());
    for (int r = 0; r < o.cells.size(); ++r)
        text += QStringLiteral("\n  row %1: %2").arg(r).arg(o.cells[r].join(u'|'));
    return qstrdup(text.toUtf8().constData());
}

// A gauge as the window has it: remembers its value and draws a picture when it changes.
struct GaugeLike : ProgressSink
{
    // Pass numbers start at 1, so the first report differs from this and is drawn. If a run
    // reports nothing, the value stays -1, and the outcome shows that too.
    int value = -1; // a value left by an earlier run
    std::vector<int> pictures;
    void setProgress(int v) override
    {
        if (v != value)
            pictures.push_back(v);
        value = v;
    }
};

using Runner = void (*)(CellStore&, ProgressSink&, int&, int&, QChar);

// Runs on `cells` as given; `extraSink` also hears every progress report.
RunOutcome outcomeOf(Runner run, CellStore& cells, QChar separator, ProgressSink* extraSink = nullptr)
{
    GaugeLike gauge;
    // Passes each report to the gauge first and then to the extra sink, if there is one. The extra
    // sink may change the grid during the call, which is how a test alters the row count in the
    // middle of a run.
    struct Both : ProgressSink
    {
        ProgressSink* a;
        ProgressSink* b;
        void setProgress(int v) override
        {
            a->setProgress(v);
            if (b)
                b->setProgress(v);
        }
    } sink;
    sink.a = &gauge;
    sink.b = extraSink;

    RunOutcome o;
    // The two marks differ from anything a run sets, so the outcome tells a variable that was left
    // alone from one that was set. With no data rows, for example, row must still be -7 at the
    // end.
    o.pass = -5; // values of an earlier run, to see what the run leaves in them
    o.row = -7;
    try {
        run(cells, sink, o.pass, o.row, separator);
    } catch (const Error& e) {
        // The type name is kept beside the message, so two errors of different types with the same
        // wording do not count as equal. The exception ends here because the state after a failure
        // is part of the outcome; the lines below read it in either case.
        o.error = QString::fromLatin1(typeid(e).name()) + u' ' + e.message();
    }
    o.pictures = gauge.pictures;
    o.progress = gauge.value;
    o.rowCount = cells.rowCount();
    // The bound uses the row count after the run, since a sink may have raised it. Cells that were
    // not written read as empty texts, so reading past the data is harmless and adds empty
    // entries.
    for (int r = 0; r <= cells.rowCount() + 1; ++r) {
        QStringList row;
        for (int c = 0; c < 16; ++c)
            row << cells.cell(c, r).toString();
        o.cells << row;
    }
    return o;
}

// Gives runEstimation the exact signature of Runner, so that outcomeOf can call it and the
// reference through the same pointer type.
void windowRun(CellStore& cells, ProgressSink& progress, int& pass, int& row, QChar separator)
{
    runEstimation(cells, progress, pass, row, separator);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot it is named after then runs once for each row, reading the columns with QFETCH.
class TestCore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row. A failed check returns from
    // its function at once, so the separator set by decimalSeparatorOverride is put back here,
    // where a failure cannot skip it.
    void cleanup() { DecimalSeparator::resetToSystem(); }

    // --- number texts -------------------------------------------------------------------
    void formatFixed4_data();
    void formatFixed4();
    void formatFixed4FastMatchesExact();
    void parseNumber_data();
    void parseNumber();
    void parseNumberRejects_data();
    void parseNumberRejects();
    void parseNumberFastMatchesExact();
    void formatGeneral_data();
    void formatGeneral();
    void formatGeneralMatchesPrintf();
    void decimalSeparatorOverride();

    // --- cell store ---------------------------------------------------------------------
    void cellStoreIsSparse();
    void cellStoreCountsNeverBelowOne();
    void cellStoreKeepsLongTexts();
    void cellStoreKeepsTextsThroughRewrites();

    // --- estimation ---------------------------------------------------------------------
    void exampleRows_data();
    void exampleRows();
    void passesAndProgress();
    void rowCountIsReadEveryPass();
    void noDataRows();
    void failureLeavesState_data();
    void failureLeavesState();
    void widerAndSmallerWorkbooks();
    void headings();
    void windowRunMatchesHundredPasses_data();
    void windowRunMatchesHundredPasses();
    void windowRunMatchesHundredPassesOnRandomGrids();
    void windowRunFollowsRowCountChanges();
};

// ----------------------------------------------------------------------------------------

void TestCore::formatFixed4_data()
{
    QTest::addColumn<long double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar dot(u'.'), comma(u',');
    QTest::newRow("zero") << 0.0L << dot << "0.0000";
    // The minus sign is dropped whenever the rounded text is all zeros, be it for -0, for a value
    // too small to show or for a subnormal.
    QTest::newRow("negative zero") << -0.0L << dot << "0.0000";
    QTest::newRow("tiny negative") << -1e-9L << dot << "0.0000";
    // In units of the fourth decimal this is -0.499, so it rounds to zero and loses its sign. The
    // row after next is exactly -0.5 of a unit and goes to -0.0001, sign kept.
    QTest::newRow("just below half of last digit, negative") << -0.0000499L << dot << "0.0000";
    QTest::newRow("subnormal") << -LDBL_TRUE_MIN << dot << "0.0000";
    QTest::newRow("half of last digit, negative") << -0.00005L << dot << "-0.0001";
    // This is half of -27.1131, a figure that the example means 4.52, 3.91 and 3.60 produce. Ties
    // move away from zero on both sides.
    QTest::newRow("half away from zero, negative") << -13.55655L << dot << "-13.5566";
    QTest::newRow("half away from zero, positive") << 13.55655L << dot << "13.5566";
    QTest::newRow("half, comma") << 13.55655L << comma << "13,5566";
    QTest::newRow("2.00005 reaches its half after the reduction") << 2.00005L << dot << "2.0001";
    QTest::newRow("carry into the integer part") << 9999.99995L << dot << "10000.0000";
    QTest::newRow("carry, negative") << -0.99995L << dot << "-1.0000";
    QTest::newRow("integer") << 25.0L << dot << "25.0000";
    QTest::newRow("no grouping") << 1234567.25L << comma << "1234567,2500";
    QTest::newRow("below half stays") << 0.12344999999999999L << dot << "0.1234";
    // 19 digits whose reduction to 18 lands on the half: rounds up although the exact
    // value lies below it.
    QTest::newRow("reduction creates a half") << 0.1234499999999999999L << dot << "0.1235";
    // The product is 10.00006, which gives 10.0001 and not 10.0000.
    QTest::newRow("u0 of means 10, 8, 7") << 140 * 0.071429L << dot << "10.0001";
    // The product is -3.999996, which rounds to -4.0000. The sign stays because the rounded text
    // is not zero.
    QTest::newRow("B(a) of means 10, 8, 7") << -14 * 0.285714L << dot << "-4.0000";
    // The thirteen nines before the point and the five digits after it make 18 digits, so the
    // reduction changes nothing, and the carry from the last 5 runs through the whole number and
    // adds a digit.
    QTest::newRow("edge of the fast range") << 9999999999999.99995L << dot << "10000000000000.0000";
    QTest::newRow("1e13") << 1e13L << dot << "10000000000000.0000";
    // Above 1E13 the 18 digits end before the fourth decimal; exact ties at the 19th digit
    // go to the even digit.
    QTest::newRow("tie at 19th digit to even, down")
        << 1234567890123456.125L << dot << "1234567890123456.1200";
    // Sixteen integer digits leave room for two decimals. In .375 the digit before the tie is an
    // odd 7, so it goes up to .38; in .125 above it is an even 2 and stays at .12. Zeros fill the
    // third and fourth places.
    QTest::newRow("tie at 19th digit to even, up") << 1234567890123456.375L << dot << "1234567890123456.3800";
    QTest::newRow("large") << -1e20L << comma << "-100000000000000000000,0000";
}

void TestCore::formatFixed4()
{
    QFETCH(long double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    // The qualifier is needed: inside the class, the test's own name hides the free function. The
    // same table is also run through the exact routine, so its expected texts bind both.
    QCOMPARE(varnel::formatFixed4(value, separator), expected);
    QCOMPARE(numbertext::formatFixed4Exact(value, separator), expected);
}

void TestCore::formatFixed4FastMatchesExact()
{
    // The fixed seed gives the same values on each run, so a reported mismatch can be reproduced.
    QRandomGenerator rng(20240611);
    long compared = 0;
    long mismatches = 0;
    QString firstMismatch;
    auto check = [&](long double v) {
        char16_t buffer[numbertext::FastFixed4Capacity];
        // A length of 0 means that the fast routine declines the value. Such values are skipped
        // here, and the count of compared values at the end makes sure that this does not empty
        // the test.
        const int len = numbertext::formatFixed4Fast(v, u'.', buffer);
        if (len == 0)
            return;
        ++compared;
        const QString fast = QString(reinterpret_cast<const QChar*>(buffer), len);
        char latin1[numbertext::FastFixed4Capacity];
        const int latin1Length = numbertext::formatFixed4Fast(v, '.', latin1);
        // The && makes the counter go up only when the texts differ, and the postfix increment
        // lets only the first mismatch write its message. The same pattern serves the two checks
        // below.
        if (QLatin1StringView(latin1, latin1Length) != fast && mismatches++ == 0)
            firstMismatch = QStringLiteral("%1: Latin-1 %2, UTF-16 %3")
                                .arg(double(v), 0, 'g', 21)
                                .arg(QLatin1StringView(latin1, latin1Length), fast);
        const QString exact = numbertext::formatFixed4Exact(v, u'.');
        if (fast != exact && mismatches++ == 0)
            firstMismatch = QStringLiteral("%1 (bits %2): fast %3, exact %4")
                                .arg(double(v), 0, 'g', 21)
                                .arg(bits(v), fast, exact);
        // The value it gives for its text is the one the C library reads from that text.
        long double readBack = 0;
        // The optional last argument receives the value of the rounded text, not v itself: for
        // 13.55655 that is what the text 13.5566 reads as. It must match the exact parser bit for
        // bit, or using it in place of parsing would change later figures.
        numbertext::formatFixed4Fast(v, u'.', buffer, &readBack);
        const long double read = numbertext::parseNumberExact(exact, u'.');
        if (!sameValue(readBack, read) && mismatches++ == 0)
            firstMismatch = QStringLiteral("%1: read back as %2, the text %3 reads as %4")
                                .arg(double(v), 0, 'g', 21)
                                .arg(bits(readBack), exact, bits(read));
    };
    // Tests v and its neighbours on both sides, each with both signs. It expects a positive v,
    // because down steps towards zero and up towards the largest value. Rounding errors show up
    // within a few steps of a tie, where random values seldom fall.
    auto checkAround = [&](long double v, int ulps) {
        long double up = v, down = v;
        check(v);
        check(-v);
        for (int i = 0; i < ulps; ++i) {
            up = std::nextafter(up, LDBL_MAX);
            down = std::nextafter(down, 0.0L);
            check(up);
            check(-up);
            check(down);
            check(-down);
        }
    };

    // Random magnitudes across the fast range, random significands.
    for (int i = 0; i < 200000; ++i) {
        // The factor lies in [1, 2) and the exponent runs from -20 to 44, so the values go from
        // about 1E-6 to beyond 1E13. Both ends reach past the zero threshold and the upper limit
        // of the fast range.
        const long double mantissa = 1.0L + rng.generateDouble();
        const int exponent = rng.bounded(-20, 45);
        check(std::ldexp(mantissa, exponent) * (rng.bounded(2) ? 1 : -1));
    }
    // Four-decimal values divided as the estimation divides them, and x.xxxx5 halves.
    for (int i = 0; i < 100000; ++i) {
        // The remainder has at most 17 digits, so k / 10000 stays below 1E13. The shift by 0 to 55
        // bits spreads the sizes; without it nearly all values would have 16 or 17 digits.
        const qint64 k = qint64(rng.generate64() % 100'000'000'000'000'000ULL) >> rng.bounded(0, 56);
        const long double fourDecimals = static_cast<long double>(k) / 10000.0L;
        check(fourDecimals / 2);
        check(-fourDecimals / 4);
        check(fourDecimals / 100);
        // k is below 2^57, so k + 0.5 is exact in the 64-bit significand and only the division
        // rounds. For k = 123 the value is 0.01235, a tie at the fifth decimal. The next line
        // makes the same tie from the text 123.5e-4.
        checkAround((static_cast<long double>(k) + 0.5L) / 10000.0L, 3);
        checkAround(varnel::parseNumber(QStringLiteral("%1.5e-4").arg(k), u'.'), 2);
    }
    // The edge where the reduction to 18 digits just reaches or misses the half.
    for (int i = 0; i < 20000; ++i) {
        // The modulus is a power of two from 2^1 to 2^56, so small and large values come equally
        // often. 2^56 is about 7.2E16, which keeps within the 17 digits that belowHalfByHalfUnit
        // can take.
        const quint64 scaled = rng.generate64() % (1ULL << rng.bounded(1, 57));
        if (scaled >= 100'000'000'000'000'000ULL)
            continue;
        checkAround(numbertext::parseNumberExact(belowHalfByHalfUnit(scaled), u'.'), 3);
    }
    // Near the zero threshold, the 1E13 limit and powers of ten.
    for (long double v :
         {4e-5L, 5e-5L, 4.99999999999999999e-5L, 1e-4L, 9999999999999.99995L, 9999999999999.9999L, 1e13L,
          99999.99995L, 0.99995L, 1.0L, std::ldexp(1.0L, -15), std::ldexp(1.0L, 43)})
        checkAround(v, 50);
    // The number of integer digits changes at a power of ten, and with it the place where 18
    // digits end. The steps below it test carries such as 99.99999 to 100.0000.
    for (int e = -5; e <= 13; ++e)
        checkAround(std::pow(10.0L, e), 20);

    QVERIFY2(mismatches == 0,
             qPrintable(QStringLiteral("%1 mismatches, first: %2").arg(mismatches).arg(firstMismatch)));
    // Guards against a fast routine that declines nearly everything: the mismatch count would then
    // be zero without having shown anything.
    QVERIFY2(compared > 1'000'000, qPrintable(QString::number(compared)));
}

void TestCore::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<long double>("expected");

    const QChar dot(u'.'), comma(u',');
    QTest::newRow("plain") << "4.52" << dot << 4.52L;
    QTest::newRow("comma") << "4,52" << comma << 4.52L;
    QTest::newRow("spaces around") << "  4.52   " << dot << 4.52L;
    QTest::newRow("plus") << "+4.52" << dot << 4.52L;
    QTest::newRow("minus") << "-13.5566" << dot << -13.5566L;
    QTest::newRow("integer") << "10" << dot << 10.0L;
    QTest::newRow("leading separator") << ",5" << comma << 0.5L;
    QTest::newRow("trailing separator") << "5." << dot << 5.0L;
    // Twenty-six digits, of which only two are significant. Leading zeros must not use up the
    // parser's room for digits.
    QTest::newRow("leading zeros") << "0000000000000000000000001.5" << dot << 1.5L;
    QTest::newRow("exponent") << "1E3" << dot << 1000.0L;
    QTest::newRow("exponent with sign") << "2,5e-3" << comma << 0.0025L;
    QTest::newRow("exponent plus") << "1.5e+15" << dot << 1.5e15L;
    QTest::newRow("factor") << "0.071429" << dot << 0.071429L;
    QTest::newRow("many digits") << "3.14159265358979323846264338327950288" << dot
                                 << 3.14159265358979323846264338327950288L;
    QTest::newRow("twenty digits") << "12345678901234567891" << dot << 12345678901234567891.0L;
    // The text lies 1E-19 below 1, and the values just under 1 are 2^-64, about 5.4E-20, apart.
    // The result must therefore stay below 1.
    QTest::newRow("19 nines") << "0.9999999999999999999" << dot << 0.9999999999999999999L;
    // The exponent does not fit a 32-bit integer, yet with a zero mantissa the result is plain
    // zero and not an overflow.
    QTest::newRow("huge exponent digits on zero") << "0e999999999999" << dot << 0.0L;
    QTest::newRow("largest") << "1.18973149535723176502e+4932" << dot << LDBL_MAX;
    QTest::newRow("underflow to subnormal") << "1e-4940" << dot << 1e-4940L;
    // A value too small to represent reads as zero without an error, whereas one that is too large
    // is rejected, as the overflow rows of parseNumberRejects_data show.
    QTest::newRow("underflow to zero") << "1e-5000" << dot << 0.0L;
    // The sign of zero must survive, and only the bit comparison of sameValue can tell.
    QTest::newRow("negative zero") << "-0" << dot << -0.0L;
}

void TestCore::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(long double, expected);
    const long double value = varnel::parseNumber(text, separator);
    // The message shows the bytes because two values that differ in the last bit would look alike
    // as decimals.
    QVERIFY2(sameValue(value, expected), qPrintable(bits(value) + " != " + bits(expected)));
    QVERIFY(sameValue(numbertext::parseNumberExact(text, separator), expected));
}

void TestCore::parseNumberRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");

    const QChar dot(u'.'), comma(u',');
    QTest::newRow("empty") << "" << dot;
    QTest::newRow("spaces only") << "   " << dot;
    QTest::newRow("word") << "abc" << dot;
    QTest::newRow("heading") << "S0" << dot;
    // Only the separator passed in is accepted. A text with the other mark is refused and not
    // guessed at, since 1,234 could be read in two ways.
    QTest::newRow("other decimal mark") << "4.52" << comma;
    QTest::newRow("other decimal mark, dot") << "4,52" << dot;
    QTest::newRow("grouping") << "1,234.5" << dot;
    QTest::newRow("grouping with space") << "1 234" << dot;
    QTest::newRow("two separators") << "1.2.3" << dot;
    QTest::newRow("separator only") << "." << dot;
    QTest::newRow("sign only") << "-" << dot;
    QTest::newRow("two signs") << "--1" << dot;
    QTest::newRow("space after sign") << "- 1" << dot;
    QTest::newRow("exponent without digits") << "1e" << dot;
    QTest::newRow("exponent sign without digits") << "1e+" << dot;
    QTest::newRow("exponent without mantissa") << "e5" << dot;
    QTest::newRow("fractional exponent") << "1e2.5" << dot;
    // Plain spaces around a number are accepted, as the rows of parseNumber_data show, but a tab
    // or a no-break space is not.
    QTest::newRow("tab") << "\t1" << dot;
    QTest::newRow("no-break space") << QStringLiteral("1\u00a0") << dot;
    // The C library's strtold accepts hexadecimal, inf and nan, so the form of the text has to be
    // checked separately from the conversion.
    QTest::newRow("hexadecimal") << "0x10" << dot;
    QTest::newRow("infinity") << "inf" << dot;
    QTest::newRow("nan") << "nan" << dot;
    QTest::newRow("suffix") << "1.5f" << dot;
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0661") << dot;
    QTest::newRow("overflow") << "1e5000" << dot;
    // Near the largest value one step is about 6.5 units of the last digit written here. This text
    // is 7 units above the one ending in 02 that reads as LDBL_MAX, more than half a step, so it
    // rounds out of range.
    QTest::newRow("overflow, just") << "1.18973149535723176509e+4932" << dot;
    QTest::newRow("negative overflow") << "-2e4932" << dot;
}

void TestCore::parseNumberRejects()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    try {
        varnel::parseNumber(text, separator);
        // QFAIL records the failure and returns; it is reached only if the call above did not
        // throw. An exception of another type is not caught here and also fails the test.
        QFAIL("no error");
    } catch (const EConvertError& e) {
        // The message must quote the text as it was given, so three spaces appear as three spaces
        // between the quotation marks.
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }
}

void TestCore::parseNumberFastMatchesExact()
{
    QRandomGenerator rng(77);
    for (int i = 0; i < 200000; ++i) {
        // One to twenty digits: up to 19 fit a 64-bit integer whatever they are, and twenty may
        // not.
        const int digitCount = rng.bounded(1, 21);
        QString digits;
        for (int d = 0; d < digitCount; ++d)
            digits += QChar(u'0' + rng.bounded(10));
        // The position may be 0 or digitCount, which gives texts such as ,5 and 5, with nothing on
        // one side of the separator. All the texts are well formed, so neither parser may throw.
        const int point = rng.bounded(0, digitCount + 1);
        QString text = (rng.bounded(3) == 0 ? QStringLiteral("-") : QString()) + digits.left(point) + u',' +
                       digits.mid(point);
        if (rng.bounded(4) == 0)
            text += QStringLiteral("e%1").arg(rng.bounded(-40, 41));
        const long double fast = varnel::parseNumber(text, u',');
        const long double exact = numbertext::parseNumberExact(text, u',');
        if (!sameValue(fast, exact))
            QFAIL(qPrintable(QStringLiteral("%1: fast %2, exact %3").arg(text, bits(fast), bits(exact))));
    }
}

void TestCore::formatGeneral_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar dot(u'.'), comma(u',');
    QTest::newRow("zero") << 0.0 << dot << "0";
    QTest::newRow("negative zero") << -0.0 << dot << "0";
    QTest::newRow("integer") << 3.0 << dot << "3";
    QTest::newRow("negative integer") << -42.0 << dot << "-42";
    QTest::newRow("decimal") << 4.52 << comma << "4,52";
    // The sum is 0.30000000000000004 as a double; at 15 significant digits the excess is gone and
    // the trailing zeros are dropped.
    QTest::newRow("15 digits") << 0.1 + 0.2 << dot << "0.3";
    QTest::newRow("no grouping") << 1234567.5 << comma << "1234567,5";
    QTest::newRow("largest plain") << 999999999999999.0 << dot << "999999999999999";
    // Choosing between the plain and the exponent form depends on the rounded digits. The value is
    // below 1E15, but 15 digits round it to 1.00000000000000E15, so it takes the exponent form.
    QTest::newRow("rounds to 1E15") << 999999999999999.9 << dot << "1E15";
    QTest::newRow("1.5E15") << 1.5e15 << comma << "1,5E15";
    QTest::newRow("16 digits") << 1234567890123456.0 << dot << "1.23456789012346E15";
    QTest::newRow("1E-4 plain") << 0.0001 << dot << "0.0001";
    QTest::newRow("small plain") << 0.00012345 << comma << "0,00012345";
    QTest::newRow("1E-5") << 1e-5 << dot << "1E-5";
    QTest::newRow("-2.5E-7") << -2.5e-7 << dot << "-2.5E-7";
    QTest::newRow("1E100") << 1e100 << dot << "1E100";
    QTest::newRow("tiny") << 5e-324 << dot << "4.94065645841247E-324";
    QTest::newRow("rounds up at the 15th digit") << 2.0 / 3 << dot << "0.666666666666667";
    QTest::newRow("rounded exponent form") << -1.0 / 3e5 << comma << "-3,33333333333333E-6";
}

void TestCore::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(varnel::formatGeneral(value, separator), expected);
}

// The general form built from glibc's own correctly rounded "%.14e" digits, for values
// near short decimals (where the fast path works) and for arbitrary doubles.
void TestCore::formatGeneralMatchesPrintf()
{
    auto reference = [](double value) {
        char buffer[64];
        // For 0.00012345 the buffer holds 1.23450000000000e-04: the first digit at index 0, the
        // decimal mark at 1, fourteen digits from 2 to 15, the e at 16 and the exponent from 17
        // on. The mark is skipped without being looked at.
        std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
        std::string digits(1, buffer[0]);
        digits += std::string(buffer + 2, buffer + 16);
        const int exponent = std::atoi(buffer + 17);
        // At least one digit is kept. For the example above, 12345 remains with exponent -4.
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        QString text = value < 0 ? QStringLiteral("-") : QString();
        const int count = int(digits.size());
        // The exponent is the one after rounding to 15 digits, so a value that rounds up to 1E15
        // comes here. From -4 to 14 the plain form is used.
        if (exponent >= 15 || exponent < -4) {
            text += QLatin1Char(digits[0]);
            if (count > 1)
                text += u',' + QString::fromLatin1(digits.substr(1));
            return text + u'E' + QString::number(exponent);
        }
        // For 12345 with exponent -4 this gives 0, then three zeros, then the digits: 0,00012345.
        if (exponent < 0)
            return text + QStringLiteral("0,") + QString(-exponent - 1, u'0') + QString::fromLatin1(digits);
        // Writes the integer part and fills it with zeros where the digits have run out: 42 with
        // exponent 2 becomes 420. Digits left over after that go behind the separator.
        for (int i = 0; i <= exponent; ++i)
            text += QLatin1Char(i < count ? digits[size_t(i)] : '0');
        if (count > exponent + 1)
            text += u',' + QString::fromLatin1(digits.substr(size_t(exponent + 1)));
        return text;
    };
    QRandomGenerator random(20261217);
    int mismatches = 0;
    // Stops after five mismatches, so that a general error does not fill the log.
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        double value;
        switch (i % 4) {
        case 0: // a short decimal: n / 10^k
            value = double(random.bounded(quint64(1), quint64(1000000000000000))) /
                    std::pow(10.0, random.bounded(0, 12));
            break;
        case 1: // its neighbour, which is no short decimal
            // Steps one double away from a short decimal, down when i % 8 is 1 and up when it is
            // 5. The neighbour usually still rounds to the same 15 digits, yet it is not the
            // double nearest to the short text.
            value =
                std::nextafter(double(random.bounded(1, 100000000)) / std::pow(10.0, random.bounded(0, 8)),
                               i % 8 == 1 ? 0.0 : 1e300);
            break;
        case 2: // a few digits, as measured data has
            value = double(random.bounded(0, 100000)) / 100.0 - 500.0;
            break;
        default: { // any finite double from 1E-6 to 1E16
            value = std::pow(10.0, random.generateDouble() * 22 - 6);
            break;
        }
        }
        // The measured-data case can give exactly 0 (50000 / 100 - 500). The reference is built
        // for nonzero values; formatGeneral_data has the rows for zero.
        if (value == 0)
            continue;
        if (i % 3 == 0)
            value = -value;
        const QString got = varnel::formatGeneral(value, u',');
        const QString expected = reference(value);
        if (got != expected) {
            ++mismatches;
            // Seventeen significant digits identify a double uniquely, so the printed value can be
            // put straight into a test.
            qWarning("%.17g: %s, expected %s", value, qPrintable(got), qPrintable(expected));
        }
    }
    QCOMPARE(mismatches, 0);
}

void TestCore::decimalSeparatorOverride()
{
    // decimalPoint gives a string. Only its first character is used, and a full stop stands in if
    // it is empty; the expected value follows the same rule, so the test holds under any system
    // locale.
    const QString systemPoint = QLocale::system().decimalPoint();
    QCOMPARE(DecimalSeparator::current(), systemPoint.isEmpty() ? QChar(u'.') : systemPoint.front());
    DecimalSeparator::set(u',');
    QCOMPARE(DecimalSeparator::current(), QChar(u','));
    DecimalSeparator::set(u'.');
    QCOMPARE(DecimalSeparator::current(), QChar(u'.'));
    DecimalSeparator::resetToSystem();
    QCOMPARE(DecimalSeparator::current(), systemPoint.isEmpty() ? QChar(u'.') : systemPoint.front());
}

// ----------------------------------------------------------------------------------------

void TestCore::cellStoreIsSparse()
{
    CellStore cells;
    QVERIFY(cells.cell(0, 0).isEmpty());
    QVERIFY(cells.cell(500, 7000).isEmpty());
    // Reading a cell that was not written gives an empty text, whatever the index, negative ones
    // included.
    QVERIFY(cells.cell(-1, -1).isEmpty());

    cells.setRowCount(3);
    cells.setColCount(4);
    // Writing beyond the counts is allowed and does not raise them: the text can be read back
    // while the counts stay at 3 and 4.
    cells.setCell(20, 50, QStringLiteral("beyond"));
    QCOMPARE(cells.cell(20, 50), QStringLiteral("beyond"));
    QVERIFY(cells.cell(19, 50).isEmpty());
    QVERIFY(cells.cell(20, 49).isEmpty());
    QCOMPARE(cells.rowCount(), 3);
    QCOMPARE(cells.colCount(), 4);

    const QString kept = QStringLiteral("kept");
    cells.setCell(3, 2, kept);
    // The counts only say how much of the grid is in use. Lowering them discards nothing, and
    // raising them again shows the old text. widerAndSmallerWorkbooks relies on this.
    cells.setRowCount(1);
    cells.setColCount(1);
    QCOMPARE(cells.cell(3, 2), kept);
    cells.setRowCount(10);
    QCOMPARE(cells.cell(3, 2), kept);

    cells.setCell(3, 2, QString());
    QVERIFY(cells.cell(3, 2).isEmpty());

    // A row longer than a whole block of slots, among ordinary rows written before and after.
    cells.setCell(300000, 60, QStringLiteral("far"));
    cells.setCell(0, 61, QStringLiteral("next row"));
    cells.setCell(1, 60, QStringLiteral("near"));
    cells.setCell(0, 59, QStringLiteral("row before"));
    QCOMPARE(cells.cell(300000, 60), QStringLiteral("far"));
    QCOMPARE(cells.cell(1, 60), QStringLiteral("near"));
    QCOMPARE(cells.cell(0, 61), QStringLiteral("next row"));
    QCOMPARE(cells.cell(0, 59), QStringLiteral("row before"));
    QCOMPARE(cells.cell(20, 50), QStringLiteral("beyond"));
    // The neighbours of the far cell must read as empty, which shows that the long row's unused
    // slots were cleared and that reading one past its end stays inside the rules.
    QVERIFY(cells.cell(299999, 60).isEmpty());
    QVERIFY(cells.cell(300001, 60).isEmpty());
}

void TestCore::cellStoreCountsNeverBelowOne()
{
    CellStore cells;
    QCOMPARE(cells.rowCount(), 1);
    QCOMPARE(cells.colCount(), 1);
    // Counts below 1 are raised to 1, so there is room for the heading row and the name column
    // even in an empty grid.
    cells.setRowCount(0);
    cells.setColCount(-5);
    QCOMPARE(cells.rowCount(), 1);
    QCOMPARE(cells.colCount(), 1);
    cells.setRowCount(2);
    QCOMPARE(cells.rowCount(), 2);
}

// Texts around the length past which the store writes a text's length ahead of it, in both
// forms, rewritten in place, longer, and copied from one cell to another.
void TestCore::cellStoreKeepsLongTexts()
{
    CellStore cells;
    // Every character of this unit fits Latin-1, while the Greek one below needs UTF-16, so each
    // length is tried in both forms. Rows 0 to 3 hold the accented texts and rows 4 to 7 the Greek
    // ones.
    const QString accented = QStringLiteral("ação ");
    const QString greek = QStringLiteral("αβγ ");
    const QList<qsizetype> lengths{131'070, 131'071, 131'072, 200'000};
    std::map<int, QString> expected;
    int row = 0;
    for (const QString& unit : {accented, greek}) {
        for (const qsizetype length : lengths) {
            // Repeats the unit past the wanted length and cuts the rest: for 131,070 characters,
            // 26,215 copies of five give 131,075, of which five are cut.
            QString text = unit.repeated(length / unit.size() + 1).left(length);
            cells.setCell(1, row, text);
            expected[row] = text;
            ++row;
        }
    }
    // Shorter in place, then longer, then a copy of another row's text.
    cells.setCell(1, 0, expected[0].left(131'070));
    expected[0] = expected[0].left(131'070);
    cells.setCell(1, 1, expected[3]);
    expected[1] = expected[3];
    // The source is the store's own text and not a separate string. Row 2 also changes form here,
    // from 131,072 Latin-1 characters to 200,000 UTF-16 ones.
    cells.setCell(1, 2, cells.cell(1, 7));
    expected[2] = expected[7];
    for (const auto& [at, text] : expected) {
        QCOMPARE(cells.cell(1, at).size(), text.size());
        // Prints only the row number on failure, since the texts run to 200,000 characters. The
        // sizes are compared first because they say more in a message.
        QVERIFY2(cells.cell(1, at) == text, qPrintable(QString::number(at)));
    }

    // A short text copied within its own row to a column past the row's room: the row moves
    // to grow while the text is read from where it was.
    CellStore grid;
    for (int r = 0; r < 70'000; ++r)
        grid.setCell(0, r, QStringLiteral("12.5"));
    for (int r = 0; r < 70'000; ++r)
        grid.setCell(40, r, grid.cell(0, r));
    for (int r = 0; r < 70'000; ++r)
        QVERIFY(grid.cell(40, r) == u"12.5");
}

// Texts short enough to sit in a cell's slot and longer ones, rewritten longer, shorter and
// empty, copied from other cells and from themselves, in rows that grow column by column:
// enough rewriting that the store repacks itself several times. Lengths around the slot's
// 8 characters come often, and control characters (NUL too) anywhere, also last, where the
// slot tells its kinds of text apart. A map is the reference.
void TestCore::cellStoreKeepsTextsThroughRewrites()
{
    CellStore cells;
    std::map<std::pair<int, int>, QString> expected;
    QRandomGenerator random(1217);
    // Two kinds in six give 0 to 7 characters, one gives 7 to 9, around the slot's limit of 8, and
    // the other three give 8 to 39.
    const auto text = [&] {
        const int kind = random.bounded(0, 6);
        const int length =
            kind < 2 ? random.bounded(0, 8) : kind == 2 ? random.bounded(7, 10) : random.bounded(8, 40);
        // Half the texts are Latin-1 throughout, kept a byte a character; the rest are not.
        const bool latin1 = random.bounded(0, 2) == 0;
        QString t(length, Qt::Uninitialized);
        for (QChar& c : t)
            c = QChar(char16_t(random.bounded(0, 8) == 0 ? random.bounded(0, 0x20)
                               : latin1                  ? random.bounded(0x20, 0x100)
                                                         : random.bounded(0x20, 0x3000)));
        return t;
    };
    // Returns a description of the first difference, or an empty text. The check macros leave the
    // function they stand in, so inside this lambda they could not end the test; the callers make
    // the check instead.
    const auto verifyAll = [&] {
        // The map's key is row first and then column, while cell takes the column first, hence
        // second before first.
        for (const auto& [at, t] : expected)
            if (cells.cell(at.second, at.first) != t)
                return QStringLiteral("cell %1,%2: \"%3\", expected \"%4\"")
                    .arg(at.second)
                    .arg(at.first)
                    .arg(cells.cell(at.second, at.first).toString(), t);
        return QString();
    };
    for (int step = 0; step < 1000000; ++step) {
        // Columns grow one at a time from the left in most rows, so that rows move to grow.
        const int row = random.bounded(0, 3000);
        // The inner draw picks a limit and the outer one a column within it, so columns run from 0
        // to 39 with the low ones far more frequent. Rows therefore start short and lengthen as
        // the steps go on.
        const int col = random.bounded(0, 1 + random.bounded(0, 40));
        QString written;
        switch (random.bounded(0, 8)) {
        case 0: { // another cell's text, passed as a view of the store itself
            const int fromRow = random.bounded(0, 3000);
            const int fromCol = random.bounded(0, 40);
            // The copy is taken before the write, because setCell may move or overwrite the
            // storage that the view reads from. The source can even be the cell being written.
            written = cells.cell(fromCol, fromRow).toString();
            cells.setCell(col, row, cells.cell(fromCol, fromRow));
            break;
        }
        case 1: { // a part of the cell's own text
            const CellText own = cells.cell(col, row);
            // The upper bound is exclusive, so an empty text would leave no number to draw; it
            // takes 0 instead.
            const qsizetype from = own.isEmpty() ? 0 : random.bounded(qsizetype(0), own.size());
            written = own.toString().mid(from);
            // visit hands over the view in the form the text is stored in, so setCell receives a
            // part of the very text it is about to replace. The store has to read it before it
            // overwrites it.
            own.visit([&](auto text) { cells.setCell(col, row, text.mid(from)); });
            break;
        }
        case 2:
            cells.setCell(col, row, QString());
            break;
        default:
            written = text();
            cells.setCell(col, row, written);
        }
        // An empty text and an unwritten cell read alike, so the map holds only cells with text.
        // The last loop uses this to check that all the others are empty.
        if (written.isEmpty())
            expected.erase({row, col});
        else
            expected[{row, col}] = written;
        if (step % 100000 == 0) {
            const QString mismatch = verifyAll();
            QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + mismatch));
        }
    }
    const QString mismatch = verifyAll();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Writes reach column 39 at most; looking as far as 44 also catches text that spilled past the
    // end of a row.
    for (int row = 0; row < 3000; ++row)
        for (int col = 0; col < 45; ++col)
            if (!expected.count({row, col}))
                QVERIFY2(cells.cell(col, row).isEmpty(), qPrintable(QStringLiteral("%1,%2").arg(col).arg(row)));
}

// ----------------------------------------------------------------------------------------

void TestCore::exampleRows_data()
{
    QTest::addColumn<QStringList>("means");
    QTest::addColumn<QStringList>("expected");

    // The fifth figure shows that later steps use the rounded ones: -4.0000 / 10.0001 gives
    // -39.9996 per cent, while the unrounded -3.999996 / 10.00006 would give -39.9997.
    QTest::newRow("10 8 7") << QStringList{"10", "8", "7"}
                            << QStringList{"25.0000",  "9.2500",  "10.0001", "-4.0000", "-39.9996",
                                           "-19.9998", "-9.9999", "-0.0400", "6.0001"};
    // Here -27.1131 / 2 is -13.55655, a tie that goes away from zero to -13.5566, and -27.1131 / 4
    // is -6.778275, which rounds to -6.7783.
    QTest::newRow("4.52 3.91 3.60") << QStringList{"4.52", "3.91", "3.60"}
                                    << QStringList{"12.0300",  "4.6550",  "4.5207",  "-1.2257", "-27.1131",
                                                   "-13.5566", "-6.7783", "-0.0123", "3.2950"};
    QTest::newRow("2.5 2.1 1.9") << QStringList{"2.5", "2.1", "1.9"}
                                 << QStringList{"6.5000",   "2.4750",  "2.5000",  "-0.8000", "-32.0000",
                                                "-16.0000", "-8.0000", "-0.0080", "1.7000"};
    // With equal means the B figures are zero and must be written without a minus sign.
    QTest::newRow("10 10 10") << QStringList{"10", "10", "10"}
                              << QStringList{"30.0000", "12.5000", "10.0001", "0.0000", "0.0000",
                                             "0.0000",  "0.0000",  "0.0000",  "10.0001"};
}

void TestCore::exampleRows()
{
    QFETCH(QStringList, means);
    QFETCH(QStringList, expected);
    // The grid keeps Latin-1 figures a byte a character and others in UTF-16: a separator
    // of each kind (the Arabic one is past Latin-1).
    for (const QChar separator : {QChar(u'.'), QChar(u','), QChar(u'\u066b')}) {
        // A new grid for each separator, so that the figures compared cannot be left over from the
        // round before.
        CellStore cells = gridWithMeans({withSeparator(means, separator)});
        RecordingProgress progress;
        int pass = 0, row = 0;
        runEstimationPasses(cells, progress, pass, row, separator);
        QCOMPARE(computedTexts(cells, 1), withSeparator(expected, separator));
    }
}

void TestCore::passesAndProgress()
{
    CellStore cells = gridWithMeans({{"10", "8", "7"}, {"4.52", "3.91", "3.60"}, {"2.5", "2.1", "1.9"}});
    RecordingProgress progress;
    int pass = 0, row = 0;
    runEstimationPasses(cells, progress, pass, row, u'.');

    // After every row of every pass, the pass number: 1,1,1,2,2,2,...,100,100,100.
    QCOMPARE(progress.values.size(), std::size_t(3 * EstimationPassCount));
    for (std::size_t i = 0; i < progress.values.size(); ++i)
        QCOMPARE(progress.values[i], int(i / 3) + 1);
    QCOMPARE(pass, EstimationPassCount + 1);
    // After a complete run row is one past the last data row, here row 3.
    QCOMPARE(row, 4);
    QCOMPARE(cells.cell(8, 2), QStringLiteral("-27.1131"));
    QCOMPARE(cells.cell(0, 2), QStringLiteral("cultivar 2"));
}

void TestCore::rowCountIsReadEveryPass()
{
    // A sink that adds a data row during pass 1: pass 1 still computes one row only, the
    // next pass computes both.
    struct GrowingProgress : ProgressSink
    {
        // Set after the grid exists and before the run; the sink writes to the same store that the
        // run is reading.
        CellStore* cells = nullptr;
        std::vector<int> values;
        void setProgress(int value) override
        {
            values.push_back(value);
            if (values.size() == 1) {
                cells->setRowCount(3);
                cells->setCell(1, 2, QStringLiteral("2.5"));
                cells->setCell(2, 2, QStringLiteral("2.1"));
                cells->setCell(3, 2, QStringLiteral("1.9"));
            }
        }
    } progress;
    CellStore cells = gridWithMeans({{"10", "8", "7"}});
    progress.cells = &cells;
    int pass = 0, row = 0;
    runEstimationPasses(cells, progress, pass, row, u'.', 2);
    // Pass 1 reports once for its single row, and pass 2 once for each of the two rows. A count
    // taken only at the start would give 1, 2.
    QCOMPARE(progress.values, (std::vector<int>{1, 2, 2}));
    QCOMPARE(cells.cell(8, 2), QStringLiteral("-32.0000"));
}

void TestCore::noDataRows()
{
    CellStore cells;
    // With a row count of 1 there is only the heading row, so row 1 is outside the data and its
    // text must stay.
    cells.setCell(4, 1, QStringLiteral("old"));
    RecordingProgress progress;
    int pass = 0, row = -7;
    runEstimationPasses(cells, progress, pass, row, u'.');
    QVERIFY(progress.values.empty());
    // The passes are counted even when there is nothing to compute, while row keeps the caller's
    // value.
    QCOMPARE(pass, EstimationPassCount + 1);
    QCOMPARE(row, -7);
    QCOMPARE(cells.cell(4, 1), QStringLiteral("old"));
}

void TestCore::failureLeavesState_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("errorKind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("failingRow");
    // It is 0 when a mean cannot be read or the first sum fails, and 4 when the division for B%
    // fails after T1, T2, u0 and B(a) have been written.
    QTest::addColumn<int>("columnsWritten"); // of the failing row, from column 4 on

    const QList<QStringList> good = {{"10", "8", "7"}};
    const QChar dot(u'.'), comma(u',');
    QTest::newRow("word in S0") << QList<QStringList>{{"10", "8", "7"},
                                                      {"S0", "8", "7"},
                                                      {"2.5", "2.1", "1.9"}}
                                << dot << "convert"
                                << "'S0' is not a valid floating point value" << 2 << 0;
    QTest::newRow("empty S1 in first row")
        << QList<QStringList>{{"10", "", "7"}, {"2.5", "2.1", "1.9"}} << dot << "convert"
        << "'' is not a valid floating point value" << 1 << 0;
    QTest::newRow("full stop under comma")
        << QList<QStringList>{{"10", "8", "7"}, {"2,5", "2,1", "4.52"}} << comma << "convert"
        << "'4.52' is not a valid floating point value" << 2 << 0;
    QTest::newRow("grouping") << QList<QStringList>{{"10", "8", "7"}, {"1,000.5", "8", "7"}} << dot
                              << "convert"
                              << "'1,000.5' is not a valid floating point value" << 2 << 0;
    // B(a) and u0 are both zero, and 0 / 0 is an invalid operation. The next two rows divide a
    // nonzero figure by zero and get the other error.
    QTest::newRow("means 0 0 0") << QList<QStringList>{{"10", "8", "7"},
                                                       {"0", "0", "0"},
                                                       {"2.5", "2.1", "1.9"}}
                                 << dot << "invalid"
                                 << "Invalid floating point operation" << 2 << 4;
    QTest::newRow("u0 rounds to zero")
        << QList<QStringList>{{"0", "2", "3"}, {"10", "8", "7"}} << dot << "zero"
        << "Floating point division by zero" << 1 << 4;
    QTest::newRow("tiny u0, comma") << QList<QStringList>{{"10", "8", "7"}, {"0,00001", "2", "3"}} << comma
                                    << "zero"
                                    << "Floating point division by zero" << 2 << 4;
    // Each mean can be read, but the sum 2E4932 is above the largest long double, about 1.19E4932,
    // so the row fails before its first figure is written.
    QTest::newRow("overflow") << QList<QStringList>{{"1e4932", "1e4932", "1"}} << dot << "overflow"
                              << "Floating point overflow" << 1 << 0;
}

void TestCore::failureLeavesState()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QChar, separator);
    QFETCH(QString, errorKind);
    QFETCH(QString, message);
    QFETCH(int, failingRow);
    QFETCH(int, columnsWritten);

    CellStore cells = gridWithMeans(rows);
    // Figures of an earlier workbook in every computed cell, and an earlier heading row.
    for (int r = 0; r <= rows.size(); ++r)
        for (int c = 4; c < EstimatesColumnCount; ++c)
            cells.setCell(c, r, QStringLiteral("old %1/%2").arg(c).arg(r));

    // The expected figures of each complete row: the same rows computed alone.
    auto computedAlone = [&](int r) {
        CellStore alone = gridWithMeans({rows[r - 1]});
        computeEstimateRow(alone, 1, separator);
        return computedTexts(alone, 1);
    };

    RecordingProgress progress;
    // Gives back() something to return when the first row fails. It also makes the list's size
    // equal to failingRow: one entry for this value and one for each of the failingRow - 1 good
    // rows.
    progress.values.push_back(-1); // the gauge's former value
    int pass = 0, row = 0;
    QString kind;
    QString caught;
    try {
        runEstimationPasses(cells, progress, pass, row, separator);
    } catch (const EConvertError& e) {
        kind = QStringLiteral("convert"), caught = e.message();
    } catch (const EZeroDivide& e) {
        kind = QStringLiteral("zero"), caught = e.message();
    } catch (const EInvalidOp& e) {
        kind = QStringLiteral("invalid"), caught = e.message();
    } catch (const EOverflow& e) {
        kind = QStringLiteral("overflow"), caught = e.message();
    }
    // If nothing was thrown, kind is still empty and the comparison fails here.
    QCOMPARE(kind, errorKind);
    QCOMPARE(caught, message);
    QCOMPARE(pass, 1);
    QCOMPARE(row, failingRow);
    QCOMPARE(progress.values.back(), failingRow > 1 ? 1 : -1);
    QCOMPARE(progress.values.size(), std::size_t(failingRow));

    for (int r = 1; r < failingRow; ++r)
        QCOMPARE(computedTexts(cells, r), computedAlone(r));
    for (int c = 4; c < EstimatesColumnCount; ++c) {
        // The figures are written one by one, so a failure in the middle leaves new texts on the
        // left and old ones from the failing step on. Nothing is rolled back.
        if (c < 4 + columnsWritten)
            QVERIFY2(!cells.cell(c, failingRow).toString().startsWith(u"old"),
                     qPrintable(QString::number(c)));
        else
            QCOMPARE(cells.cell(c, failingRow), QStringLiteral("old %1/%2").arg(c).arg(failingRow));
    }
    for (int r = failingRow + 1; r <= rows.size(); ++r)
        for (int c = 4; c < EstimatesColumnCount; ++c)
            QCOMPARE(cells.cell(c, r), QStringLiteral("old %1/%2").arg(c).arg(r));
    QCOMPARE(cells.cell(4, 0), QStringLiteral("old 4/0"));
}

void TestCore::widerAndSmallerWorkbooks()
{
    // Five columns imported: columns 4 to 12 get the figures whatever they held; a column
    // beyond 12 keeps its text.
    CellStore cells = gridWithMeans(
        {{"10", "8", "7", "imported", "x", "y", "z", "a", "b", "c", "d", "e", "f"}, {"2.5", "2.1", "1.9"}});
    // gridWithMeans sets 13 columns; the fourteenth, column 13, holds the imported f.
    cells.setColCount(14);
    RecordingProgress progress;
    int pass = 0, row = 0;
    runEstimationPasses(cells, progress, pass, row, u'.');
    QCOMPARE(computedTexts(cells, 1), (QStringList{"25.0000", "9.2500", "10.0001", "-4.0000", "-39.9996",
                                                   "-19.9998", "-9.9999", "-0.0400", "6.0001"}));
    QCOMPARE(cells.cell(13, 1), QStringLiteral("f"));

    // A second, smaller workbook: only its row is computed; row 2 keeps the earlier figures.
    const QStringList earlierRow2 = computedTexts(cells, 2);
    cells.setRowCount(2);
    cells.setCell(1, 1, QStringLiteral("4.52"));
    cells.setCell(2, 1, QStringLiteral("3.91"));
    cells.setCell(3, 1, QStringLiteral("3.60"));
    // This text would raise a conversion error if the run read row 2, so it also shows that the
    // row count limits what is read.
    cells.setCell(1, 2, QStringLiteral("not read"));
    runEstimationPasses(cells, progress, pass, row, u'.');
    QCOMPARE(cells.cell(8, 1), QStringLiteral("-27.1131"));
    QCOMPARE(computedTexts(cells, 2), earlierRow2);
}

void TestCore::headings()
{
    CellStore cells;
    for (int c = 0; c < 15; ++c)
        cells.setCell(c, 0, QStringLiteral("junk"));
    writeColumnHeadings(cells);
    // The position in the list is the column number: B% is column 8, the cell that several tests
    // here read on its own.
    const QStringList expected = {QStringLiteral("População"),
                                  "S0",
                                  "S1",
                                  "S2",
                                  "T1",
                                  "T2",
                                  "u0",
                                  "B(a)",
                                  "B%",
                                  "B/2",
                                  "B/4",
                                  "B 1%",
                                  "u+a"};
    QStringList row0;
    for (int c = 0; c < EstimatesColumnCount; ++c)
        row0 << cells.cell(c, 0).toString();
    QCOMPARE(row0, expected);
    QCOMPARE(cells.cell(13, 0), QStringLiteral("junk"));
}

void TestCore::windowRunMatchesHundredPasses_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("earlierFigures"); // columns 4-12 and row 0 hold an earlier run's texts

    const QChar dot(u'.'), comma(u',');
    const QList<QStringList> examples = {
        {"10", "8", "7"}, {"4.52", "3.91", "3.60"}, {"2.5", "2.1", "1.9"}, {"10", "10", "10"}};
    QTest::newRow("example rows") << examples << dot << false;
    QTest::newRow("example rows over earlier figures") << examples << dot << true;
    QTest::newRow("decimal comma") << QList<QStringList>{{"4,52", "3,91", "3,60"}, {"2,5", "2,1", "1,9"}}
                                   << comma << true;
    QTest::newRow("no data rows") << QList<QStringList>{} << dot << true;
    QTest::newRow("word in the middle row")
        << QList<QStringList>{{"10", "8", "7"}, {"Média", "8", "7"}, {"2.5", "2.1", "1.9"}} << dot << true;
    QTest::newRow("empty S1 in the first row")
        << QList<QStringList>{{"10", "", "7"}, {"2.5", "2.1", "1.9"}} << dot << false;
    // The third entry has two means, so its S2 cell was not written and reads as an empty text,
    // which is no valid number.
    QTest::newRow("empty S2 in the last row")
        << QList<QStringList>{{"10", "8", "7"}, {"2.5", "2.1", "1.9"}, {"5", "4"}} << dot << true;
    QTest::newRow("full stop under the comma")
        << QList<QStringList>{{"10", "8", "7"}, {"2,5", "2,1", "4.52"}} << comma << true;
    QTest::newRow("means 0 0 0 after good rows")
        << QList<QStringList>{{"10", "8", "7"}, {"2.5", "2.1", "1.9"}, {"0", "0", "0"}, {"1", "2", "3"}}
        << dot << true;
    QTest::newRow("u0 rounds to zero in the first row")
        << QList<QStringList>{{"0", "2", "3"}, {"10", "8", "7"}} << dot << true;
    QTest::newRow("overflow") << QList<QStringList>{{"10", "8", "7"}, {"1e4932", "1e4932", "1"}} << dot
                              << true;
    QTest::newRow("five columns") << QList<QStringList>{{"10", "8", "7", "E", "F", "G", "H", "I", "J", "K",
                                                         "L", "M", "N", "O"},
                                                        {"2.5", "2.1", "1.9", "e"}}
                                  << dot << false;
    QTest::newRow("three columns after an earlier import")
        << QList<QStringList>{{"10", "8"}, {"2.5", "2.1"}} << dot << true;

    // Long enough that the gauge would see a pass number many times over.
    QList<QStringList> many;
    for (int r = 0; r < 400; ++r)
        many << QStringList{QString::number(20 + r % 17) + QStringLiteral(".25"), QString::number(15 + r % 5),
                            QString::number(9 + r % 3) + QStringLiteral(".5")};
    QTest::newRow("400 rows") << many << dot << true;
    QList<QStringList> manyFailingLate = many;
    // Index 397 is grid row 398, so 397 rows are computed and reported before the failure, all
    // within pass 1.
    manyFailingLate[397][0] = QStringLiteral("n/d");
    QTest::newRow("400 rows, the 398th unreadable") << manyFailingLate << dot << true;
}

// The window computes one pass; whatever it leaves must be what the hundred passes left.
void TestCore::windowRunMatchesHundredPasses()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QChar, separator);
    QFETCH(bool, earlierFigures);

    CellStore cells = gridWithMeans(rows);
    if (earlierFigures) {
        // Goes one row past the last data row, so that a run which writes too far would change a
        // text there.
        for (int r = 0; r <= rows.size() + 1; ++r)
            for (int c = 4; c < EstimatesColumnCount; ++c)
                cells.setCell(c, r, QStringLiteral("earlier %1/%2").arg(c).arg(r));
    }
    // The copy is taken before either run, so both start from the same texts and neither sees what
    // the other writes.
    CellStore forReference = cells;
    const RunOutcome expected = outcomeOf(hundredPassesReference, forReference, separator);
    const RunOutcome actual = outcomeOf(windowRun, cells, separator);
    QCOMPARE(actual, expected);
}

void TestCore::windowRunMatchesHundredPassesOnRandomGrids()
{
    // Texts that read as numbers, that fail to, and that make a step fail.
    const QStringList texts = {"10",      "8",    "7",   "4.52",    "3.91",   "0",       "-0",
                               "0.00001", "-2.5", " 6 ", "+1e2",    "1E-3",   "0.00005", "12345.6789",
                               "",        "x",    "1,5", "1.000,5", "0.0000", "1e4932"};
    QRandomGenerator random(20071);
    for (int grid = 0; grid < 300; ++grid) {
        // About one grid in four uses the comma. The entry 1,5 then reads as a number and 4.52
        // does not, so the same list gives different failures.
        const QChar separator = random.bounded(4) == 0 ? QChar(u',') : QChar(u'.');
        const int rowCount = int(random.bounded(9));
        QList<QStringList> rows;
        for (int r = 0; r < rowCount; ++r) {
            QStringList row;
            for (int c = 0; c < 3; ++c) {
                // Mostly plain numbers, so that runs get past their first rows.
                const bool plain = random.bounded(10) < 8;
                // The second part is 0 to 99 without padding, so it has one or two digits, as in
                // 12.5 or 12.50.
                row << (plain ? QString::number(random.bounded(1, 2000)) + separator +
                                    QString::number(random.bounded(100))
                              : texts[int(random.bounded(texts.size()))]);
            }
            rows << row;
        }
        CellStore cells = gridWithMeans(rows);
        for (int r = 0; r <= rowCount + 1; ++r)
            for (int c = 4; c < EstimatesColumnCount; ++c)
                if (random.bounded(2))
                    cells.setCell(c, r, QStringLiteral("earlier"));
        CellStore forReference = cells;
        const RunOutcome expected = outcomeOf(hundredPassesReference, forReference, separator);
        const RunOutcome actual = outcomeOf(windowRun, cells, separator);
        // The check is made by hand first so that the number of the grid reaches the log. QCOMPARE
        // then fails, prints both outcomes and leaves the test.
        if (!(actual == expected)) {
            qWarning("grid %d differs", grid);
            QCOMPARE(actual, expected);
        }
    }
}

// A RowCount that changes between passes is read afresh, as the hundred passes read it.
void TestCore::windowRunFollowsRowCountChanges()
{
    struct Resizer : ProgressSink
    {
        CellStore* cells = nullptr;
        int calls = 0;
        void setProgress(int) override
        {
            // Acts on the first report only, which both runs send after row 1 of pass 1. The
            // totals may differ between the runs, so the change must not depend on a later call.
            if (++calls == 1) { // during pass 1: a second population appears
                cells->setRowCount(3);
                cells->setCell(1, 2, QStringLiteral("2.5"));
                cells->setCell(2, 2, QStringLiteral("2.1"));
                cells->setCell(3, 2, QStringLiteral("1.9"));
            }
        }
    };
    CellStore forReference = gridWithMeans({{"10", "8", "7"}});
    // Copied before either run has added its row. Each resizer points to its own grid, so the two
    // runs stay apart.
    CellStore forWindow = forReference;
    Resizer referenceResizer, windowResizer;
    referenceResizer.cells = &forReference;
    windowResizer.cells = &forWindow;

    const RunOutcome expected = outcomeOf(hundredPassesReference, forReference, u'.', &referenceResizer);
    const RunOutcome actual = outcomeOf(windowRun, forWindow, u'.', &windowResizer);
    QCOMPARE(actual, expected);
    // Two data rows at the end put row at 3. Agreement with the reference alone would not show
    // that the added row was reached.
    QCOMPARE(actual.row, 3);
    QCOMPARE(forWindow.cell(8, 2), QStringLiteral("-32.0000"));
}

// Supplies main with a QCoreApplication, so no display is needed. The include after it is required
// because a Q_OBJECT class declared in a .cpp file needs its moc code in the same file.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
