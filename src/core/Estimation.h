// SPDX-License-Identifier: GPL-3.0-or-later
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

// The window's run, with the same outcome as runEstimationPasses with the full pass count
// at the cost of one pass: cells, errors, the pass and row left behind, and the gauge's
// pictures (1..100). A row's figures depend on its columns 1-3 alone, which no pass
// writes, so passes 2..100 would rewrite pass 1's texts unchanged; they only report their
// number, once each. A pass that finds another RowCount than pass 1 did is computed in
// full, as before. The sink must leave the cells alone (the gauge only draws).
void runEstimation(CellStore& cells, ProgressSink& progress, int& pass, int& row, QChar decimalSeparator);

// Row 0, columns 0-12.
void writeColumnHeadings(CellStore& cells);

} // namespace varnel
