// varnel-estimate: prints the estimates grid of each workbook named on the command line,
// computed as the main window computes it.
#include "cli/GridText.h"
#include "cli/WorkbookEstimate.h"
#include "core/Errors.h"
#include "core/NumberText.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A decimal separator must not be confused with the other parts of a number.
bool usableSeparator(const QString& text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    return c.isPrint() && !c.isDigit() && !c.isSpace() && c != u'+' && c != u'-' && c != u'e' && c != u'E';
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-estimate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Imports the first worksheet of each .xls workbook as Varnel's \"Carregar XLS\" does (one "
        "population\n"
        "per row: name, S0, S1, S2) and prints the estimates grid: the headings, then one line per\n"
        "population. Tab-separated by default (\\\\, \\t, \\n and \\r inside a cell are escaped);\n"
        "with several workbooks, each grid follows a line \"==> WORKBOOK <==\" and a blank line\n"
        "separates them. Exit status: 0 when every workbook was estimated, 1 when one failed\n"
        "(its message goes to standard error and nothing of it is printed), 2 for a usage error."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption csvOption(QStringLiteral("csv"), QStringLiteral("Print RFC 4180 CSV instead."));
    const QCommandLineOption separatorOption(
        QStringLiteral("decimal-separator"),
        QStringLiteral(
            "Decimal separator of the numbers read and written (default: the regional settings')."),
        QStringLiteral("C"));
    parser.addOption(csvOption);
    parser.addOption(separatorOption);
    parser.addPositionalArgument(QStringLiteral("WORKBOOK"), QStringLiteral("An .xls workbook."),
                                 QStringLiteral("WORKBOOK..."));
    if (!parser.parse(QCoreApplication::arguments())) {
        write(stderr, QStringLiteral("varnel-estimate: %1\n").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList workbooks = parser.positionalArguments();
    if (workbooks.isEmpty()) {
        write(stderr, QStringLiteral("varnel-estimate: no workbook given\n") + parser.helpText());
        return 2;
    }
    QChar separator = varnel::DecimalSeparator::current();
    if (parser.isSet(separatorOption)) {
        const QString value = parser.value(separatorOption);
        if (!usableSeparator(value)) {
            write(stderr,
                  QStringLiteral("varnel-estimate: unusable decimal separator \"%1\": give one character "
                                 "other than a digit, a sign, E or a space\n")
                      .arg(value));
            return 2;
        }
        separator = value.front();
    }

    int status = 0;
    bool first = true;
    for (const QString& workbook : workbooks) {
        QString grid;
        try {
            const varnel::CellStore cells = varnel::cli::estimateWorkbook(workbook, separator);
            grid = parser.isSet(csvOption) ? varnel::cli::gridAsCsv(cells)
                                           : varnel::cli::gridAsTabSeparated(cells);
        } catch (const varnel::Error& e) {
            write(stderr, QStringLiteral("varnel-estimate: %1: %2\n").arg(workbook, e.message()));
            status = 1;
            continue;
        } catch (const std::exception& e) {
            write(
                stderr,
                QStringLiteral("varnel-estimate: %1: %2\n").arg(workbook, QString::fromLocal8Bit(e.what())));
            status = 1;
            continue;
        }
        if (workbooks.size() > 1)
            grid.prepend(
                QStringLiteral("%1==> %2 <==\n").arg(first ? QString() : QStringLiteral("\n"), workbook));
        write(stdout, grid);
        first = false;
    }
    return status;
}
