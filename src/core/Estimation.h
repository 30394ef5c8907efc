#pragma once

#include <array>
#include <QChar>
#include <QString>

namespace varnel {

class CellStore;

// Where the estimation reports its pass number; the window's gauge implements it.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setProgress(int value) = 0;
};

inline constexpr int EstimationPassCount = 100;
inline constexpr int EstimatesColumnCount = 13;

const std::array<QString, EstimatesColumnCount>& columnHeadings();

// The nine steps for one grid row: reads columns 1-3 (and the figures just written)
// back from their texts and writes columns 4-12.
void computeEstimateRow(CellStore& cells, int row, QChar decimalSeparator);

// The passes: `pass` runs 1..passCount, `row` 1..RowCount-1 (RowCount read afresh each
// pass); progress gets the pass number after every row. Errors propagate with the
// cells as far as they were written. The caller owns pass/row (the window keeps them).
void runEstimationPasses(CellStore& cells, ProgressSink& progress, int& pass, int& row,
                         QChar decimalSeparator, int passCount = EstimationPassCount);

// Row 0, columns 0-12.
void writeColumnHeadings(CellStore& cells);

} // namespace varnel
