// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AnovaSheet.h"

#include "core/NumberText.h"
#include "stats/FieldTrial.h"

#include <cmath>

namespace varnel::report {

namespace {

// Turns a fitted field trial into worksheet rows whose cells carry the displayed text and, for
// finite figures, the number behind it. Both table builders make their cells through the small
// helpers here; the combined sheet builds both tables and appends the rows of the means to those
// of the analysis of variance. The separator only shapes the text of a figure, while the stored
// number stays the double from the fit. The naming function does not use the fit: it prepares
// candidates and leaves their uniqueness to worksheetNamesFor.
constexpr int figureDecimals = 4;

// Shown with four decimals, as the window shows it, and kept whole: a sum of squares of
// 0.000244 or a p of 4.4e-15 is not stored as the 0.0002 or 0 its text reads.
OutputCell figure(const std::optional<double>& value, QChar separator)
{
    // An absent figure still takes up a cell, so the figures after it stay under their headings.
    if (!value)
        return {};
    const QString text = formatFixed4(*value, separator);
    // NaN and the infinities are kept as text only, because a numeric cell needs a finite value.
    if (!std::isfinite(*value))
        return OutputCell::fromText(text);
    return OutputCell::fromNumber(text, *value, figureDecimals);
}

// Degrees of freedom and counts of plots, in the general format.
OutputCell whole(int value)
{
    return OutputCell::fromNumber(QString::number(value), double(value), -1);
}

OutputCell text(const QString& value)
{
    return OutputCell::fromText(value);
}

} // namespace

OutputSheet anovaTable(const stats::TrialFit& fit, QChar separator)
{
    OutputSheet sheet;
    sheet.name = anovaSheetName;
    sheet.rows.push_back({text(QStringLiteral("FV")), text(QStringLiteral("GL")), text(QStringLiteral("SQ")),
                          text(QStringLiteral("QM")), text(QStringLiteral("F")), text(QStringLiteral("Pr>F"))});
    for (const stats::AnovaRow& row : fit.anova)
        sheet.rows.push_back({text((row.split ? QStringLiteral("  ") : QString()) + row.name), whole(row.df),
                              figure(row.ss, separator), figure(row.ms, separator), figure(row.f, separator),
                              figure(row.p, separator)});
    sheet.rows.push_back({text(QStringLiteral("Média geral")), figure(fit.generalMean, separator)});
    sheet.rows.push_back({text(QStringLiteral("CV (%)")), figure(fit.cv, separator)});
    // The total is the sum of observed and missing plots: 23 observed and 1 missing reads "1
    // parcela perdida (de 24)".
    if (fit.adjusted)
        sheet.rows.push_back({text(fit.missingPlots == 1
                                       ? QStringLiteral("Ajustada para 1 parcela perdida (de %1).")
                                             .arg(fit.observedPlots + fit.missingPlots)
                                       : QStringLiteral("Ajustada para %1 parcelas perdidas (de %2).")
                                             .arg(fit.missingPlots)
                                             .arg(fit.observedPlots + fit.missingPlots))});
    return sheet;
}

OutputSheet meansTable(const stats::TrialFit& fit, const QStringList& populations, QChar separator)
{
    OutputSheet sheet;
    sheet.name = anovaSheetName;
    sheet.rows.push_back({text(QStringLiteral("População")), text(QStringLiteral("Geração")),
                          text(QStringLiteral("Média")), text(QStringLiteral("EP")),
                          text(QStringLiteral("Parcelas"))});
    for (int p = 0; p < fit.populations; ++p)
        for (int g = 0; g < stats::GenerationCount; ++g) {
            const stats::CellMean& mean = fit.mean(p, g);
            // A population beyond the end of the list is shown by its number counted from 1, so
            // index 2 without a name reads "3".
            sheet.rows.push_back({text(p < populations.size() ? populations[p] : QString::number(p + 1)),
                                  text(QStringLiteral("S%1").arg(g)), figure(mean.mean, separator),
                                  figure(mean.standardError, separator), whole(mean.plots)});
        }
    return sheet;
}

OutputSheet anovaSheet(const stats::TrialFit& fit, const QStringList& populations, QChar separator,
                       const QString& name)
{
    OutputSheet sheet = anovaTable(fit, separator);
    sheet.name = name;
    sheet.rows.emplace_back();
    OutputSheet means = meansTable(fit, populations, separator);
    // The rows are moved out of the local table, which is why it is not const; its sheet name is
    // dropped with it.
    for (auto& row : means.rows)
        sheet.rows.push_back(std::move(row));
    return sheet;
}

QStringList traitSheetNames(const QStringList& kinds, const QStringList& shortTraitNames)
{
    constexpr qsizetype limit = 31;
    // Kinds vary fastest: with 3 kinds, trait t and kind k end up at index 3t + k of the result.
    QStringList candidates;
    for (const QString& trait : shortTraitNames) {
        for (const QString& kind : kinds) {
            const QString prefix = kind + QStringLiteral(" - ");
            QString part = trait;
            // Slashes would read as folders and a dot as an extension below; neither may stay
            // in a worksheet name anyway.
            part.replace(u'/', u'_').replace(u'\\', u'_');
            // The kind "ANOVA" makes a prefix of 8 units and leaves 23 for the trait. One unit is
            // kept even if the prefix fills the limit, and worksheetNamesFor then cuts the whole.
            part = part.left(std::max<qsizetype>(1, limit - prefix.size())).trimmed();
            // The cut counts UTF-16 units and can leave half of a surrogate pair at the end.
            if (!part.isEmpty() && part.back().isHighSurrogate())
                part.chop(1);
            // worksheetNamesFor drops the last extension, so it removes this ".x" and a dot within
            // the trait survives.
            candidates << prefix + part + QStringLiteral(".x");
        }
    }
    return worksheetNamesFor(candidates);
}

} // namespace varnel::report
