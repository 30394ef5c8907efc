// SPDX-License-Identifier: GPL-3.0-or-later
// "Exportar para Excel": the estimates grid written to a workbook the user names.
#include "core/NumberText.h"
#include "Dialogs.h"
#include "fieldbook/LoadedFieldBook.h"
#include "fieldbook/TraitAnalysis.h"
#include "report/AnovaSheet.h"
#include "report/GridWriter.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit4.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

using varnel::report::OutputFormat;

const QString nothingLoadedText =
    QStringLiteral("Nenhuma planilha carregada: use \"Carregar XLS\" antes de exportar.");
const QString defaultNameSuffix = QStringLiteral(" - estimativas");
const QString exportCaption = QStringLiteral("Exportar para Excel");

// The formats offered, in the dialog's order.
struct OfferedFormat
{
    OutputFormat format;
    QString filter;
};
const std::vector<OfferedFormat>& offeredFormats()
{
    static const std::vector<OfferedFormat> formats = {
        {OutputFormat::Xlsx, QStringLiteral("Pasta de trabalho do Excel (*.xlsx)")},
        {OutputFormat::Ods, QStringLiteral("Planilha OpenDocument (*.ods)")},
        {OutputFormat::Csv, QStringLiteral("Texto separado por vírgulas ou ponto e vírgula (*.csv)")},
    };
    return formats;
}

} // namespace

// The worksheets the export writes: "Estimativas", then "Análise" with the trial error the
// detailed analysis window holds, if any.
varnel::report::OutputWorkbook TForm1::ExportedSheets() const
{
    const QChar separator = varnel::DecimalSeparator::current();
    if (FieldBook1->isLoaded())
        return FieldBookSheets(separator); // per trait, with the trial's own error
    const std::optional<varnel::TrialError> error = Form4 ? Form4->trialError() : std::nullopt;
    return {varnel::report::estimatesSheet(StringGrid1->store(), separator),
            varnel::report::analysisSheet(StringGrid1->store(), separator, error)};
}

// Per trait: "Estimativas", "Análise" and "ANOVA" named after the trait, the chosen trait's
// first (a .csv holds the first worksheet only). A trait whose model cannot be fitted is left
// out: the window shows its error when it is chosen.
varnel::report::OutputWorkbook TForm1::FieldBookSheets(QChar separator) const
{
    const varnel::fieldbook::FieldBook& book = FieldBook1->book();
    const int chosen = FieldBook1->trait();
    std::vector<int> order{chosen};
    for (int t = 0; t < int(book.traits.size()); ++t)
        if (t != chosen)
            order.push_back(t);
    QStringList shortNames;
    for (int t : order)
        shortNames << varnel::fieldbook::shortTraitName(book.traits[size_t(t)].name);
    const QStringList names = varnel::report::traitSheetNames(
        {varnel::report::estimatesSheetName, varnel::report::analysisSheetName, varnel::report::anovaSheetName},
        shortNames);
    varnel::report::OutputWorkbook sheets;
    for (size_t i = 0; i < order.size(); ++i) {
        const int t = order[i];
        const auto sheetName = [&](size_t kind) { return names[qsizetype(i * 3 + kind)]; };
        if (t == chosen) {
            // The shown trait's sheets read the window's grid as it is written.
            const varnel::stats::TrialFit& fit = FieldBook1->fit();
            sheets.push_back(varnel::report::estimatesSheet(StringGrid1->store(), separator, sheetName(0)));
            sheets.push_back(varnel::report::analysisSheet(StringGrid1->store(), separator,
                                                           varnel::fittedTrialError(fit), sheetName(1)));
            sheets.push_back(varnel::report::anovaSheet(fit, book.populations, separator, sheetName(2)));
            continue;
        }
        varnel::fieldbook::TraitEstimate estimate;
        try {
            estimate = varnel::fieldbook::estimateTrait(book, t, separator);
        } catch (const varnel::Error&) {
            continue;
        }
        varnel::report::OutputSheet analysis = varnel::report::analysisSheet(
            estimate.grid, separator, varnel::fittedTrialError(estimate.fit), sheetName(1));
        sheets.push_back(varnel::report::estimatesSheet(std::move(estimate.grid), separator, sheetName(0)));
        sheets.push_back(std::move(analysis));
        sheets.push_back(varnel::report::anovaSheet(estimate.fit, book.populations, separator, sheetName(2)));
    }
    return sheets;
}

void TForm1::ExportarparaExcel1Click(QObject*)
{
    using varnel::ui::DialogSeam;
    // Only the grid of a load that went through is written: after a failed load the cells
    // hold part of that load, half computed.
    if (m_loadedWorkbook.isEmpty()) {
        varnel::ui::showMessage(this, nothingLoadedText, varnel::ui::MessageIcon::Information);
        return;
    }

    const QFileInfo loaded(m_loadedWorkbook);
    varnel::ui::SaveRequest request;
    request.caption = exportCaption;
    request.suggestedPath = loaded.dir().filePath(loaded.completeBaseName() + defaultNameSuffix +
                                                  varnel::report::extensionOf(OutputFormat::Xlsx));
    for (const OfferedFormat& offered : offeredFormats())
        request.filters << offered.filter;
    const std::optional<varnel::ui::SaveAnswer> answer = DialogSeam::current().getSaveFileName(this, request);
    if (!answer)
        return;

    // The dialog has asked before replacing the file it names. A name that ends in none of
    // the offered extensions gets the chosen type's, and that file has not been asked about.
    QString path = answer->path;
    std::optional<OutputFormat> format = varnel::report::outputFormatFor(path);
    if (!format) {
        format = OutputFormat::Xlsx;
        for (const OfferedFormat& offered : offeredFormats())
            if (offered.filter == answer->filter)
                format = offered.format;
        path += varnel::report::extensionOf(*format);
        if (QFileInfo::exists(path)) {
            const varnel::ui::MessageRequest question{
                varnel::ui::applicationTitle(),
                QStringLiteral("O arquivo \"%1\" já existe.\nDeseja substituí-lo?")
                    .arg(QFileInfo(path).fileName()),
                varnel::ui::MessageIcon::Warning};
            if (!DialogSeam::current().askYesNo(this, question))
                return;
        }
    }
    varnel::report::saveWorkbook(path, *format, ExportedSheets(), varnel::DecimalSeparator::current());
}
