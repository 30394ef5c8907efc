// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Estimation.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "core/NumberTextInternal.h"

#include <cmath>
#include <limits>

namespace varnel {

namespace {

// The extended-precision values nearest to the six-decimal factors of the fit
// (deliberately not 1/14 and 2/7: the published figures use these).
constexpr long double InterceptFactor = 0.071429L;
constexpr long double SlopeFactor = 0.285714L;

[[noreturn, gnu::cold, gnu::noinline]] void raiseNotFinite(long double result)
{
    if (std::isinf(result))
        throw EOverflow();
    throw EInvalidOp();
}

// Arithmetic that raises instead of producing infinities or NaNs, so that neither ever
// reaches a cell. Inline, with the raising out of line: it runs some twenty times a row.
inline long double checked(long double result)
{
    if (!(std::fabs(result) <= std::numeric_limits<long double>::max())) [[unlikely]]
        raiseNotFinite(result);
    return result;
}

long double add(long double a, long double b)
{
    return checked(a + b);
}
long double sub(long double a, long double b)
{
    return checked(a - b);
}
long double mul(long double a, long double b)
{
    return checked(a * b);
}

long double divide(long double a, long double b)
{
    if (b == 0) {
        if (a == 0 || std::isnan(a))
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return checked(a / b);
}

// One row's cells as the steps see them. A step reads a cell's number back from its text;
// each text is read once, and a figure's value read back is known the moment it is
// written, since the text is made from it: the same value, without parsing the text
// again.
class RowCells
{
public:
    RowCells(CellStore& cells, int row, QChar separator) : m_cells(cells), m_row(row), m_separator(separator)
    {
    }

    long double read(int col)
    {
        if (!m_known[col]) {
            m_values[col] = parseNumber(m_cells.cell(col, m_row), m_separator);
            m_known[col] = true;
        }
        return m_values[col];
    }

    void write(int col, long double value)
    {
        // The last four figures are not read back within the row, so their value is left
        // unknown; a step that read one would parse it from its text.
        const bool readLater = col < 9;
        long double readBack = 0;
        int len;
        if (m_separator.unicode() < 0x100) {
            char buffer[numbertext::FastFixed4Capacity];
            len = numbertext::formatFixed4Fast(value, char(m_separator.unicode()), buffer,
                                               readLater ? &readBack : nullptr);
            if (len != 0)
                m_cells.setCell(col, m_row, QLatin1StringView(buffer, len));
        } else {
            char16_t buffer[numbertext::FastFixed4Capacity];
            len = numbertext::formatFixed4Fast(value, m_separator.unicode(), buffer, readLater ? &readBack : nullptr);
            if (len != 0)
                m_cells.setCell(col, m_row, QStringView(buffer, len));
        }
        if (len == 0) {
            const QString text = numbertext::formatFixed4Exact(value, m_separator);
            m_cells.setCell(col, m_row, text);
            if (readLater)
                readBack = parseNumber(text, m_separator);
        }
        m_values[col] = readBack;
        m_known[col] = readLater;
    }

private:
    CellStore& m_cells;
    int m_row;
    QChar m_separator;
    std::array<long double, EstimatesColumnCount> m_values{};
    std::array<bool, EstimatesColumnCount> m_known{};
};

} // namespace

const std::array<QString, EstimatesColumnCount>& columnHeadings()
{
    static const std::array<QString, EstimatesColumnCount> headings = {
        QStringLiteral("População"), QStringLiteral("S0"),  QStringLiteral("S1"),  QStringLiteral("S2"),
        QStringLiteral("T1"),        QStringLiteral("T2"),  QStringLiteral("u0"),  QStringLiteral("B(a)"),
        QStringLiteral("B%"),        QStringLiteral("B/2"), QStringLiteral("B/4"), QStringLiteral("B 1%"),
        QStringLiteral("u+a"),
    };
    return headings;
}

void computeEstimateRow(CellStore& cells, int row, QChar decimalSeparator)
{
    RowCells r(cells, row, decimalSeparator);
    // Each step reads its inputs back from the texts just written, in this order, and
    // writes its cell before the next step starts: an error leaves the earlier figures.
    {
        const long double s0 = r.read(1);
        const long double s1 = r.read(2);
        const long double s2 = r.read(3);
        r.write(4, add(add(s0, s1), s2));
    }
    {
        const long double s1 = r.read(2);
        const long double s2 = r.read(3);
        r.write(5, add(mul(s1, 0.5L), mul(s2, 0.75L)));
    }
    {
        const long double t1 = r.read(4);
        const long double t2 = r.read(5);
        r.write(6, mul(sub(mul(t1, 13), mul(t2, 20)), InterceptFactor));
    }
    {
        const long double t2 = r.read(5);
        const long double t1 = r.read(4);
        r.write(7, mul(sub(mul(t2, 12), mul(t1, 5)), SlopeFactor));
    }
    {
        const long double slope = r.read(7);
        const long double intercept = r.read(6);
        r.write(8, mul(divide(slope, intercept), 100));
    }
    r.write(9, divide(r.read(8), 2));
    r.write(10, divide(r.read(8), 4));
    r.write(11, divide(r.read(7), 100));
    {
        const long double intercept = r.read(6);
        const long double slope = r.read(7);
        r.write(12, add(intercept, slope));
    }
}

namespace {

// One pass over rows 1..n (n from RowCount now), progress after every row; returns n.
int computePass(CellStore& cells, ProgressSink& progress, int pass, int& row, QChar decimalSeparator)
{
    const int n = cells.rowCount() - 1;
    if (n >= 1) {
        row = 1;
        for (int i = 0; i < n; ++i) {
            computeEstimateRow(cells, row, decimalSeparator);
            progress.setProgress(pass);
            ++row;
        }
    }
    return n;
}

} // namespace

void runEstimationPasses(CellStore& cells, ProgressSink& progress, int& pass, int& row,
                         QChar decimalSeparator, int passCount)
{
    for (pass = 1; pass <= passCount; ++pass)
        computePass(cells, progress, pass, row, decimalSeparator);
}

void runEstimation(CellStore& cells, ProgressSink& progress, int& pass, int& row, QChar decimalSeparator)
{
    pass = 1;
    int computedRows = computePass(cells, progress, pass, row, decimalSeparator);
    for (++pass; pass <= EstimationPassCount; ++pass) {
        const int n = cells.rowCount() - 1;
        if (n < 1)
            continue;
        if (n != computedRows) {
            computedRows = computePass(cells, progress, pass, row, decimalSeparator);
            continue;
        }
        // Rows 1..n already hold this pass's texts. The gauge draws only what changes, so
        // one report per pass shows the same pictures as one per row.
        progress.setProgress(pass);
        row = n + 1;
    }
}

void writeColumnHeadings(CellStore& cells)
{
    const auto& headings = columnHeadings();
    for (int col = 0; col < EstimatesColumnCount; ++col)
        cells.setCell(col, 0, headings[std::size_t(col)]);
}

} // namespace varnel
