// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellStore.h"
#include "fieldbook/FieldBook.h"
#include "stats/FieldTrial.h"

#include <QChar>

// One trait of a field book taken through the analysis of variance to the rows the
// estimation reads: the populations' least-squares means of S0, S1 and S2 stand where a
// workbook of means has its three columns.

namespace varnel::fieldbook {

// Fits the trait's model. Throws varnel::Error naming the trait, and the population by name
// when one of its generations has no plot with a value.
stats::TrialFit fitTrait(const FieldBook& book, int trait);

// Fills rows 1 to p of the grid with the population's name and its S0, S1 and S2 means in
// the general number format (as the import writes a number), then sets RowCount to p + 1
// and ColCount to 13, as the import leaves a sheet of four columns. Cells beyond those the
// grid had are kept, as the import keeps them.
void fillMeans(CellStore& cells, const FieldBook& book, const stats::TrialFit& fit, QChar decimalSeparator);

// One trait taken to the estimation: its fit and the grid the main window shows for it.
struct TraitEstimate
{
    int trait = 0; // in the field book
    QString name;
    stats::TrialFit fit;
    CellStore grid; // the means and the estimation's figures, the headings in row 0
};

// Fits the trait, fills its means and runs the estimation over them once. Throws
// varnel::Error naming the trait.
TraitEstimate estimateTrait(const FieldBook& book, int trait, QChar decimalSeparator);

// A short name for a trait, for worksheet names: the heading up to its first bracket,
// without surrounding spaces; the whole heading when that leaves nothing.
QString shortTraitName(const QString& name);

} // namespace varnel::fieldbook
