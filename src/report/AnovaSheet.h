// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/GridWriter.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace varnel::stats {
struct TrialFit;
}

// The analysis of variance of one trait of a field book, as the window shows it and the
// writers write it: the table (FV, GL, SQ, QM, F, Pr>F, the splits indented, then the general
// mean, the CV and what was adjusted) and the table of least-squares means.

namespace varnel::report {

inline const QString anovaSheetName = QStringLiteral("ANOVA");

// Rows: the headings, then one row per term in the fit's order (a split's name indented by
// two spaces), then "Média geral" and "CV (%)" in the first two columns, then, when plots are
// missing, a row saying so. A figure's text has four decimals, as the window shows it; its
// number is the whole value, which a workbook shows with four decimals. An absent figure is
// empty; the degrees of freedom and the plots' counts are whole numbers.
OutputSheet anovaTable(const stats::TrialFit& fit, QChar decimalSeparator);

// Rows: "População", "Geração", "Média", "EP", "Parcelas", then one row per population and
// generation in the fit's order; populations[i] names population i.
OutputSheet meansTable(const stats::TrialFit& fit, const QStringList& populations, QChar decimalSeparator);

// Both tables, the means below the analysis of variance after an empty row.
OutputSheet anovaSheet(const stats::TrialFit& fit, const QStringList& populations, QChar decimalSeparator,
                       const QString& name = anovaSheetName);

// Worksheet names for a field book's traits: for each trait in turn and each kind in turn
// (such as "Estimativas", "Análise", "ANOVA"), "<kind> - <short trait name>", the trait's
// part shortened so that the whole keeps within 31 characters, and every name unique.
QStringList traitSheetNames(const QStringList& kinds, const QStringList& shortTraitNames);

} // namespace varnel::report
