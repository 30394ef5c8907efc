// "Exportar para Excel": the estimates grid written to a workbook the user names.
#include "core/NumberText.h"
#include "Dialogs.h"
#include "FieldBookSession.h"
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
    if (const FieldBookSession* fieldBook = FieldBookSession::find(*this); fieldBook && fieldBook->loaded())
        return fieldBook->exportedSheets(separator); // per trait, with the trial's own error
    const std::optional<varnel::TrialError> error = Form4 ? Form4->trialError() : std::nullopt;
    return {varnel::report::estimatesSheet(StringGrid1->store(), separator),
            varnel::report::analysisSheet(StringGrid1->store(), separator, error)};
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
