// SPDX-License-Identifier: GPL-3.0-or-later
#include "fieldbook/TraitAnalysis.h"

#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"

#include <QRegularExpression>

#include <cmath>

namespace varnel::fieldbook {

// Takes one trait from its plots to the estimation's figures. fitTrait checks that each population
// has data for every generation and fits the model, fillMeans writes the fitted means into a grid,
// and estimateTrait chains the two, then runs the estimation on that grid. Errors from the fit and
// the estimation are thrown again with the trait's name in front and their kind kept.
stats::TrialFit fitTrait(const FieldBook& book, int trait)
{
    const Trait& t = book.traits.at(std::size_t(trait));
    const stats::TrialPlots& plots = t.plots;
    // The fit would say "population 3"; here the breeder's own names are at hand.
    for (int p = 0; p < plots.populations; ++p) {
        for (int g = 0; g < stats::GenerationCount; ++g) {
            bool any = false;
            // NaN marks a plot without a value. One number in any block is enough, so the search
            // stops at the first.
            for (int b = 0; b < plots.blocks && !any; ++b)
                any = !std::isnan(plots.at(p, g, b));
            if (!any)
                throw Error(QStringLiteral("Caráter \"%1\": a população \"%2\" não tem valor de S%3 em nenhum "
                                           "bloco; sua média não pode ser estimada.")
                                .arg(t.name, book.populations[p])
                                .arg(g));
        }
    }
    try {
        return stats::fitTrial(plots);
    } catch (const stats::ValuesTooLarge& e) {
        const std::size_t plot = e.plot();
        // Row 0 means the plot has no cell to point at, so the fit's own message is used.
        // Otherwise the cell is named: row 5 in column 4 is "D5".
        if (plot >= t.rowOfPlot.size() || t.rowOfPlot[plot] == 0)
            throw Error(QStringLiteral("Caráter \"%1\": %2").arg(t.name, e.message()), e.kind());
        throw Error(
            QStringLiteral("Caráter \"%1\", célula %2: o valor é grande demais para a análise de variância; "
                           "as somas de quadrados passam do maior número representável.")
                .arg(t.name, cellName(t.rowOfPlot[plot], t.column)),
            e.kind());
    } catch (const Error& e) {
        throw Error(QStringLiteral("Caráter \"%1\": %2").arg(t.name, e.message()), e.kind());
    }
}

void fillMeans(CellStore& cells, const FieldBook& book, const stats::TrialFit& fit, QChar decimalSeparator)
{
    const int populations = int(book.populations.size());
    cells.reserveRows(populations + 1);
    GeneralNumberText buffer;
    for (int p = 0; p < populations; ++p) {
        // The column comes first, then the row, and row 0 is left for the headings. Population 2
        // (the third) goes to row 3, with its S1 mean in column 2. Names and means share the index
        // p, so both must keep the book's population order.
        cells.setCell(0, p + 1, book.populations[p]);
        for (int g = 0; g < stats::GenerationCount; ++g)
            cells.setCell(1 + g, p + 1, formatGeneral(fit.mean(p, g).mean, decimalSeparator, buffer));
    }
    cells.setRowCount(populations + 1);
    cells.setColCount(EstimatesColumnCount);
}

TraitEstimate estimateTrait(const FieldBook& book, int trait, QChar decimalSeparator)
{
    TraitEstimate estimate;
    estimate.trait = trait;
    estimate.name = book.traits.at(std::size_t(trait)).name;
    estimate.fit = fitTrait(book, trait);
    fillMeans(estimate.grid, book, estimate.fit, decimalSeparator);
    class NoProgress final : public ProgressSink
    {
    public:
        // The estimation needs a sink to report to, but a single pass here has no progress to
        // show.
        void setProgress(int) override {}
    } progress;
    int pass = 0;
    int row = 0;
    try {
        // Every pass writes the same texts, so one pass gives the window's figures.
        runEstimationPasses(estimate.grid, progress, pass, row, decimalSeparator, 1);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Caráter \"%1\": %2").arg(estimate.name, e.message()), e.kind());
    }
    writeColumnHeadings(estimate.grid);
    return estimate;
}

QString shortTraitName(const QString& name)
{
    // Cuts at whichever bracket comes first, round or square: "Altura [cm]" gives "Altura". A
    // heading such as "(cm)" leaves nothing before the bracket, so it is returned whole.
    const qsizetype bracket = name.indexOf(QRegularExpression(QStringLiteral("[(\\[]")));
    const QString shortName = (bracket < 0 ? name : name.left(bracket)).trimmed();
    return shortName.isEmpty() ? name.trimmed() : shortName;
}

} // namespace varnel::fieldbook
