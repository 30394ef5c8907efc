// SPDX-License-Identifier: GPL-3.0-or-later
// varnel-estimate: prints the estimates grid of each workbook named on the command line,
// computed as the main window computes it.
#include "cli/GridText.h"
#include "cli/OutputSpool.h"
#include "cli/WorkbookEstimate.h"
#include "stats/Analysis.h"
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "fieldbook/TraitAnalysis.h"
#include "report/AnovaSheet.h"
#include "report/GridWriter.h"
#include "report/Utf8Stream.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <vector>

namespace {

// Encodes as UTF-8 whatever the locale and flushes at once, so a message is out before anything is
// printed after it. main sends its messages this way; the grids go through the buffered Utf8Stream
// instead.
void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A decimal separator must not be confused with the other parts of a number.
bool usableSeparator(const QString& text)
{
    // size() counts UTF-16 units, so a character stored as two units is refused along with empty
    // and longer texts. This is also what makes front() valid, here and in main, which takes
    // value.front() once this has returned true.
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    // A digit, a sign or the exponent letter would give a number two readings: with "e" as the
    // separator, 1e5 could mean 1.5 or 100000. Comma, full stop and other printable marks pass.
    return c.isPrint() && !c.isDigit() && !c.isSpace() && c != u'+' && c != u'-' && c != u'e' && c != u'E';
}

// Appends the detailed analysis (the table without its name column) to the right of the grid.
template <class TrialError>
void appendAnalysis(varnel::CellStore& cells, QChar separator, const TrialError& error)
{
    // The table is built from the grid before it is widened and is a store of its own, so the loop
    // can write to `cells` while reading it. `error` is only passed through: a means grid brings
    // the optional made from the options, a trait the result of fittedTrialError(), hence the
    // template.
    const varnel::CellStore table = varnel::analysisTable(cells, separator, error);
    // The old width is where the new columns start. Table column 0 is skipped, so in a grid of 13
    // columns table column 1 lands in column 13 and column 2 in column 14.
    const int first = cells.colCount();
    for (int row = 0; row < table.rowCount(); ++row)
        for (int col = 1; col < table.colCount(); ++col)
            cells.setCell(first + col - 1, row, table.cell(col, row));
    // The skipped name column is not counted: 13 columns and a table of 9 make 21.
    cells.setColCount(first + table.colCount() - 1);
}

// A number with the decimal separator in effect, or with a full stop.
std::optional<double> optionNumber(const QString& text, QChar separator)
{
    // The separator in effect is tried first and wins where both readings are possible. The second
    // try lets 12.5 be typed even when the separator is a comma; when the separator is the full
    // stop it merely repeats the first.
    for (QChar mark : {separator, QChar(u'.')}) {
        // EConvertError only means "try the next mark"; any other exception leaves the function.
        try {
            return double(varnel::parseNumber(text, mark));
        } catch (const varnel::EConvertError&) {
        }
    }
    // Neither mark gave a number. main turns the empty result into a usage error.
    return std::nullopt;
}

// A worksheet's texts as a grid, to be printed like one.
varnel::CellStore cellsOf(const varnel::report::OutputSheet& sheet)
{
    // Rows may differ in length, so the width is that of the longest: rows of 6, 6 and 2 cells
    // give 6 columns, the short row's missing cells reading as empty. `scratch` is lent to each
    // row() call, so treat `row` as good only until the next call; its texts are copied into
    // `cells` before that.
    varnel::CellStore cells;
    std::vector<varnel::report::OutputCell> scratch;
    int columns = 1;
    for (std::size_t r = 0; r < sheet.rowCount(); ++r) {
        const auto& row = sheet.row(r, scratch);
        columns = std::max(columns, int(row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            cells.setCell(int(c), int(r), row[c].text);
    }
    cells.setColCount(columns);
    // A sheet without rows becomes a grid of one empty cell, since neither count may be below 1.
    cells.setRowCount(std::max(1, int(sheet.rowCount())));
    return cells;
}

// A means grid printed as it is estimated: its lines wait in a spool until the whole
// workbook is known to have succeeded.
class SpooledGrid final : public varnel::cli::GridRows
{
public:
    // The callback holds `this`, so the object must stay where it was built: a copy would go on
    // writing to the first object's spool. main builds one per workbook and passes its address to
    // the estimation.
    explicit SpooledGrid(varnel::cli::GridForm form)
        : m_form(form), m_text([this](const char* bytes, std::size_t size) { m_spool.append(bytes, size); })
    {
    }
    // Turns a stretch into text while its cells are at hand and keeps no reference to them. Lines
    // are simply appended, so the order of the calls is the order of the printed rows.
    void rows(const varnel::CellStore& cells, int fromRow, int toRow) override
    {
        varnel::cli::writeGridRows(m_text, cells, m_form, fromRow, toRow);
    }
    // Everything written, in order, to `sink`.
    template <class Sink> void drainTo(Sink sink)
    {
        // Text still held in m_text has to reach the spool first, or the end of the grid would be
        // missing from what is drained.
        m_text.flush();
        m_spool.drainTo(sink);
    }

private:
    varnel::cli::GridForm m_form;
    // Declared before m_text, whose callback appends here: members are destroyed in reverse order,
    // so the spool outlives the stream that writes to it.
    varnel::cli::OutputSpool m_spool;
    varnel::report::Utf8Stream m_text;
};

// What one workbook gave for the output file.
struct Estimated
{
    QString path;
    varnel::CellStore grid;                       // the means layout
    std::vector<varnel::cli::TraitEstimate> traits; // a field book
    // Copied out of the field book, which goes away at the end of its pass through the loop; the
    // ANOVA worksheet needs the names beside the fit.
    QStringList populations;
    // Tells which part is filled: true for `traits` and `populations`, false for `grid`.
    bool fieldBook = false;
};

} // namespace

// Works in three stages. The options are checked first, so a usage error returns 2 before a
// workbook is opened; then each workbook is estimated and printed in turn; last, the output file
// is built from the results kept. A failed workbook sets `status` to 1 and the loop goes on with
// the next.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-estimate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Imports the first worksheet of each workbook as Varnel's \"Carregar XLS\" does (one population\n"
        "per row: name, S0, S1, S2) and prints the estimates grid: the headings, then one line per\n"
        "population. Tab-separated by default (\\\\, \\t, \\n and \\r inside a cell are escaped);\n"
        "with several workbooks, each grid follows a line \"==> WORKBOOK <==\" and a blank line\n"
        "separates them. Exit status: 0 when every workbook was estimated, 1 when one failed\n"
        "(its message goes to standard error and nothing of it is printed), 2 for a usage error.\n"
        "Workbooks: Excel (.xls, .xlsx, .xlsm), OpenDocument (.ods) and delimited text (.csv: comma,\n"
        "semicolon or tab, found by looking), told apart by their content, not by their names.\n"
        "\n"
        "--output FILE also writes the grids to FILE, in the format its extension names:\n"
        "  .xlsx  an Excel workbook: the 13 headings in bold in a frozen first row, the names as\n"
        "         text, the means and the nine figures as numbers (figures with four decimals);\n"
        "  .ods   the same as an OpenDocument spreadsheet;\n"
        "  .csv   the texts of the grid, UTF-8, separated by \";\" when the decimal separator is\n"
        "         a comma and by \",\" otherwise (one workbook only).\n"
        "One workbook gives one worksheet, \"Estimativas\"; several give one worksheet each, named\n"
        "after the file (at most 31 characters, made unique). Workbooks that fail are left out;\n"
        "when none is estimated FILE is not written. FILE is replaced only once the whole new\n"
        "file is written. The printed grid is the same with or without --output.\n"
        "\n"
        "Field books. A first worksheet whose row 1 has a population, a generation and a block\n"
        "heading (População/Pop/Cultivar/Genótipo/Família/Progênie/Population/Genotype/Entry,\n"
        "Geração/Ger/Generation/Gen, Bloco/Repetição/Rep/Block/Replicate; case and accents aside)\n"
        "holds one plot per row; every other headed column is a trait. Generations are S0, S1, S2\n"
        "or F = 0, 0.5, 0.75. Each trait is analysed as randomised complete blocks (least squares,\n"
        "so missing plots are allowed) and its grid comes from the least-squares means: a line\n"
        "\"Caráter: NAME\" precedes each trait's grid, a blank line separates the traits. --analysis\n"
        "then takes QMR, its degrees of freedom and the standard errors from the trial itself, so\n"
        "--error-ms, --replicates and --error-df are refused for a field book. --output writes, per\n"
        "trait, the worksheets \"Estimativas - T\", \"Análise - T\" and \"ANOVA - T\" (T the trait's name\n"
        "without its unit, shortened to fit 31 characters); a .csv holds one trait's grid, so a\n"
        "field book of several traits needs --trait for it.\n"
        "\n"
        "Example (the field book in the examples folder: 4 populations, 3 blocks, 2 traits):\n"
        "  varnel-estimate --anova --trait Altura caderno_milho.csv\n"
        "prints the grid of \"Altura (cm)\", the analysis of variance adjusted for its one missing\n"
        "plot, and the least-squares means with their standard errors."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption csvOption(QStringLiteral("csv"), QStringLiteral("Print RFC 4180 CSV instead."));
    const QCommandLineOption separatorOption(
        QStringLiteral("decimal-separator"),
        QStringLiteral(
            "Decimal separator of the numbers read and written (default: the regional settings')."),
        QStringLiteral("C"));
    const QCommandLineOption analysisOption(
        QStringLiteral("analysis"),
        QStringLiteral(
            "Append the detailed analysis to each line: observed depression ID1% and ID2%, the exact\n"
            "line (u0, B, d = -B, A = u0 + B extrapolated to F = 1, B%), the curvature L, the\n"
            "deviation e1 of S1 from the line and the ratio (S1-S2)/(S0-S1). \"–\" marks a figure\n"
            "that divides by zero."));
    const QCommandLineOption errorMsOption(
        QStringLiteral("error-ms"),
        QStringLiteral(
            "The trial's error mean square (QMR) from your analysis of variance; with --replicates\n"
            "and --error-df it adds the inference to --analysis: SE(B), its 95% interval, t and p\n"
            "of B = 0, the linearity test t(L) and p(L), SE(u0), SE(A), SE(B%)."),
        QStringLiteral("QMR"));
    const QCommandLineOption replicatesOption(
        QStringLiteral("replicates"), QStringLiteral("Replicates r behind each mean."), QStringLiteral("r"));
    const QCommandLineOption errorDfOption(QStringLiteral("error-df"),
                                           QStringLiteral("Degrees of freedom of the error mean square."),
                                           QStringLiteral("df"));
    const QCommandLineOption outputOption(
        QStringList{QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Also write the grids to FILE: .xlsx, .ods or .csv, by its extension."),
        QStringLiteral("FILE"));
    const QCommandLineOption traitOption(
        QStringLiteral("trait"),
        QStringLiteral("Field book: keep only this trait (its heading, or the heading without the unit)."),
        QStringLiteral("NAME"));
    const QCommandLineOption anovaOption(
        QStringLiteral("anova"),
        QStringLiteral("Field book: after each trait's grid, print its analysis of variance (FV, GL, SQ, QM,\n"
                       "F, Pr>F; splits indented; general mean, CV(%) and any adjustment for missing plots)\n"
                       "and its means table (population, generation, least-squares mean, SE, plots used)."));
    parser.addOption(csvOption);
    parser.addOption(traitOption);
    parser.addOption(anovaOption);
    parser.addOption(outputOption);
    parser.addOption(separatorOption);
    parser.addOption(analysisOption);
    parser.addOption(errorMsOption);
    parser.addOption(replicatesOption);
    parser.addOption(errorDfOption);
    parser.addPositionalArgument(QStringLiteral("WORKBOOK"),
                                 QStringLiteral("A workbook: .xls, .xlsx, .xlsm, .ods or .csv."),
                                 QStringLiteral("WORKBOOK..."));
    // parse() and not process(), which on an unknown option would end the program itself with its
    // own exit status instead of the 2 promised in the help. As parse() does not act on the help
    // and version options either, both are handled below.
    if (!parser.parse(QCoreApplication::arguments())) {
        write(stderr, QStringLiteral("varnel-estimate: %1\n").arg(parser.errorText()));
        return 2;
    }
    // Tested before the workbooks are counted, so that --help and --version work without one.
    // showHelp() and showVersion() end the process and do not return.
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList workbooks = parser.positionalArguments();
    if (workbooks.isEmpty()) {
        write(stderr, QStringLiteral("varnel-estimate: no workbook given\n") + parser.helpText());
        return 2;
    }
    // The regional setting holds unless a checked value replaces it. The same mark then serves for
    // reading the workbooks, for the value of --error-ms and for the figures written.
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

    // Stays empty unless all three options are given and usable; the analysis of means grids
    // receives it either way.
    std::optional<varnel::TrialError> trialError;
    const bool anyErrorOption =
        parser.isSet(errorMsOption) || parser.isSet(replicatesOption) || parser.isSet(errorDfOption);
    if (anyErrorOption) {
        if (!parser.isSet(errorMsOption) || !parser.isSet(replicatesOption) || !parser.isSet(errorDfOption)) {
            write(stderr,
                  QStringLiteral("varnel-estimate: --error-ms, --replicates and --error-df go together\n"));
            return 2;
        }
        bool repOk = false, dfOk = false;
        const std::optional<double> meanSquare = optionNumber(parser.value(errorMsOption), separator);
        const int replicates = parser.value(replicatesOption).toInt(&repOk);
        const int df = parser.value(errorDfOption).toInt(&dfOk);
        // A value that does not parse becomes 0, which isUsable() refuses. With --replicates 3.5,
        // toInt() fails, replicates becomes 0 and the message below appears, just as for a typed 0
        // or a negative number.
        trialError = varnel::TrialError{meanSquare.value_or(0), repOk ? replicates : 0, dfOk ? df : 0};
        if (!meanSquare || !varnel::isUsable(*trialError)) {
            write(stderr,
                  QStringLiteral("varnel-estimate: the trial error needs a mean square above zero and "
                                 "whole numbers of replicates and degrees of freedom from 1 on\n"));
            return 2;
        }
    }
    // The inference is part of the detailed analysis, so the error options switch it on even
    // without --analysis.
    const bool withAnalysis = parser.isSet(analysisOption) || anyErrorOption;
    const QString outputPath = parser.value(outputOption);
    std::optional<varnel::report::OutputFormat> outputFormat;
    if (parser.isSet(outputOption)) {
        // Settled before the estimation, so that a wrong extension is reported without any
        // workbook being read.
        outputFormat = varnel::report::outputFormatFor(outputPath);
        if (!outputFormat) {
            write(stderr, QStringLiteral("varnel-estimate: cannot tell the format of \"%1\": name the "
                                         "output file .xlsx, .ods or .csv\n")
                              .arg(outputPath));
            return 2;
        }
        // Counts the workbooks given, not those that will succeed. A field book with several
        // traits cannot be recognised yet; the loop refuses it for .csv once it has been read.
        if (*outputFormat == varnel::report::OutputFormat::Csv && workbooks.size() > 1) {
            write(stderr, QStringLiteral("varnel-estimate: a .csv file holds one grid: give one workbook, "
                                         "or write .xlsx or .ods\n"));
            return 2;
        }
    }

    const QString traitName = parser.value(traitOption);
    int status = 0;
    // Stays true until a workbook succeeds, so no blank line leads the output when the first ones
    // fail.
    bool first = true;
    // Successes are recorded twice, because a field book may still turn up later in the list.
    // `estimatedPaths` and `estimated` run in parallel, hold means grids only and serve the save
    // when there was no field book; `results` holds both layouts in the order given and serves the
    // save when there was one.
    QStringList estimatedPaths;
    std::vector<varnel::CellStore> estimated;
    std::vector<Estimated> results;
    bool anyFieldBook = false;
    // Each grid goes out row by row from its cells, once it is complete: a workbook that
    // fails prints nothing.
    varnel::report::Utf8Stream out(
        [](const char* bytes, std::size_t size) { std::fwrite(bytes, 1, size, stdout); });
    const auto form = parser.isSet(csvOption) ? varnel::cli::GridForm::Csv : varnel::cli::GridForm::TabSeparated;
    // Without the analysis or an output file nothing needs a means grid but its text.
    const bool printOnly = !withAnalysis && !outputFormat;
    for (const QString& workbook : workbooks) {
        try {
            // One spool per workbook, inside the try: if the estimation throws, it is destroyed
            // undrained and the rows already estimated are not printed. It is handed over only
            // when the text is all that is needed; otherwise the cells come back in estimate.grid
            // for the analysis and the output file.
            SpooledGrid spooled(form);
            varnel::cli::WorkbookEstimate estimate = varnel::cli::estimateAnyWorkbook(
                workbook, separator, traitName, printOnly ? &spooled : nullptr);
            if (estimate.fieldBook) {
                if (!estimate.notice.isEmpty())
                    write(stderr, QStringLiteral("varnel-estimate: %1: %2\n").arg(workbook, estimate.notice));
                // Thrown and not treated as a usage error, because only reading the workbook shows
                // that it is a field book. The handler below reports it, sets the status to 1 and
                // lets the next workbook run.
                if (anyErrorOption)
                    throw varnel::Error(QStringLiteral(
                        "é um caderno de campo, cujo erro vem da sua própria análise de variância; "
                        "--error-ms, --replicates e --error-df valem só para planilhas de médias"));
                if (outputFormat == varnel::report::OutputFormat::Csv && estimate.traits.size() > 1)
                    throw varnel::Error(
                        QStringLiteral("o caderno de campo tem %1 caracteres e um arquivo .csv guarda um só: "
                                       "escolha-o com --trait, ou grave .xlsx ou .ods")
                            .arg(estimate.traits.size()));
                // Each trait is analysed with the error of its own fit, not with one shared by the
                // workbook.
                if (withAnalysis)
                    for (varnel::cli::TraitEstimate& trait : estimate.traits)
                        appendAnalysis(trait.grid, separator, varnel::fittedTrialError(trait.fit));
            } else {
                // Only a warning: the means grid is still printed and the exit status does not
                // change.
                if (parser.isSet(traitOption) || parser.isSet(anovaOption))
                    write(stderr, QStringLiteral("varnel-estimate: %1: não é um caderno de campo (a linha 1 "
                                                 "não dá população, geração e bloco); --trait e --anova não "
                                                 "se aplicam\n")
                                      .arg(workbook));
                if (withAnalysis)
                    appendAnalysis(estimate.grid, separator, trialError);
            }
            // Printing starts here, after the refusals above, so a refused workbook leaves not
            // even its heading. The blank line goes before a heading and not after a grid, so none
            // trails the last one.
            if (workbooks.size() > 1) {
                if (!first)
                    out.put('\n');
                out.put(QStringLiteral("==> %1 <==\n").arg(workbook));
            }
            if (estimate.fieldBook) {
                for (size_t t = 0; t < estimate.traits.size(); ++t) {
                    const varnel::cli::TraitEstimate& trait = estimate.traits[t];
                    if (t > 0)
                        out.put('\n');
                    out.put(QStringLiteral("Caráter: %1\n").arg(trait.name));
                    varnel::cli::writeGrid(out, trait.grid, form);
                    // Both tables come from the trait's own fit and pass through cellsOf(), so
                    // --csv and the tab-separated form apply to them as to the grid.
                    if (parser.isSet(anovaOption)) {
                        out.put('\n');
                        varnel::cli::writeGrid(out, cellsOf(varnel::report::anovaTable(trait.fit, separator)), form);
                        out.put('\n');
                        varnel::cli::writeGrid(
                            out, cellsOf(varnel::report::meansTable(trait.fit, estimate.fieldBook->populations, separator)),
                            form);
                    }
                }
            } else if (estimate.gridHandedOver) {
                // The drain below writes straight to stdout, past `out`. A "==>" heading still
                // buffered in `out` would otherwise come after its grid.
                out.flush();
                spooled.drainTo([](const char* bytes, std::size_t size) { std::fwrite(bytes, 1, size, stdout); });
            } else {
                varnel::cli::writeGrid(out, estimate.grid, form);
            }
            // First the stream's buffer goes to stdout, then stdout's own buffer to the system, so
            // that a message about the next workbook on standard error does not overtake this
            // grid.
            out.flush();
            std::fflush(stdout);
            // Results are kept in memory only when a file is to be written. Printing is over by
            // now, so the traits and the grid can be moved out of `estimate`.
            if (outputFormat) {
                Estimated one;
                one.path = workbook;
                if (estimate.fieldBook) {
                    anyFieldBook = true;
                    one.fieldBook = true;
                    one.populations = estimate.fieldBook->populations;
                    one.traits = std::move(estimate.traits);
                } else {
                    // This copy must come before the move into `estimated` below; the other way
                    // round it would copy a store already moved from.
                    one.grid = estimate.grid;
                    estimatedPaths << workbook;
                    estimated.push_back(std::move(estimate.grid));
                }
                results.push_back(std::move(one));
            }
        } catch (const varnel::Error& e) {
            // Both texts go into one arg() call, which fills the places in a single pass: a "%2"
            // inside a file name is left as it is.
            write(stderr, QStringLiteral("varnel-estimate: %1: %2\n").arg(workbook, e.message()));
            status = 1;
            continue;
        } catch (const std::exception& e) {
            // Exceptions from the standard library and others derived from it, such as a failed
            // allocation, also cost only this workbook. Their what() is read in the local 8-bit
            // encoding.
            write(
                stderr,
                QStringLiteral("varnel-estimate: %1: %2\n").arg(workbook, QString::fromLocal8Bit(e.what())));
            status = 1;
            continue;
        }
        // Reached only on success, since both handlers continue with the next workbook.
        first = false;
    }

    if (outputFormat && anyFieldBook) {
        // Per field book trait "Estimativas", "Análise" and "ANOVA", named after the trait; the
        // grids of means workbooks beside them keep the names of their files.
        const QStringList kinds{varnel::report::estimatesSheetName, varnel::report::analysisSheetName,
                                varnel::report::anovaSheetName};
        // This loop and the one that builds the sheets must take the same steps in the same order,
        // because names are paired with sheets by position alone. With --analysis, a means
        // workbook followed by a field book of two traits gives 2 + 2 × 3 = 8 names: 0 and 1 for
        // the means workbook, 2 to 4 for the first trait, 5 to 7 for the second.
        QStringList candidates;
        for (const Estimated& one : results) {
            if (!one.fieldBook) {
                const QFileInfo file(one.path);
                candidates << one.path;
                // The suffix is put back after the addition so that the candidate still looks like
                // a file: "dados/ensaio.b.xlsx" gives "dados/ensaio.b - análise.xlsx".
                if (withAnalysis)
                    candidates << file.dir().filePath(file.completeBaseName() + QStringLiteral(" - análise.") +
                                                      file.suffix());
                continue;
            }
            QStringList shortNames;
            for (const auto& trait : one.traits)
                shortNames << varnel::fieldbook::shortTraitName(trait.name);
            // Trait sheets are named in the same call as the file paths, so each name is given an
            // extension like theirs.
            for (const QString& name : varnel::report::traitSheetNames(kinds, shortNames))
                candidates << name + QStringLiteral(".x");
        }
        const QStringList names = varnel::report::worksheetNamesFor(candidates);
        varnel::report::OutputWorkbook book;
        qsizetype next = 0;
        for (const Estimated& one : results) {
            if (!one.fieldBook) {
                book.push_back(varnel::report::estimatesSheet(one.grid, separator, names[next++]));
                if (withAnalysis)
                    book.push_back(varnel::report::analysisSheet(one.grid, separator, trialError, names[next++]));
                continue;
            }
            // A trait gets its three sheets with or without --analysis, matching the three kinds
            // named above; a means workbook gets its analysis sheet only on request.
            for (const auto& trait : one.traits) {
                // The printed grid may carry the analysis to its right; the worksheet holds the 13 columns.
                book.push_back(varnel::report::estimatesSheet(trait.grid, separator, names[next++]));
                book.push_back(varnel::report::analysisSheet(trait.grid, separator,
                                                            varnel::fittedTrialError(trait.fit), names[next++]));
                book.push_back(varnel::report::anovaSheet(trait.fit, one.populations, separator, names[next++]));
            }
        }
        try {
            varnel::report::saveWorkbook(outputPath, *outputFormat, book, separator);
        } catch (const varnel::Error& e) {
            write(stderr, QStringLiteral("varnel-estimate: %1\n").arg(e.message()));
            return 1;
        }
        // The file may be saved without the workbooks that failed; the status is then still 1.
        return status;
    }

    if (outputFormat) {
        // Without a field book `estimated` covers every success, so empty means that all workbooks
        // failed. The branch above needs no such test, as it is entered only after a field book
        // succeeded.
        if (estimated.empty()) {
            write(stderr, QStringLiteral("varnel-estimate: %1: not written, no workbook was estimated\n")
                              .arg(outputPath));
            return 1;
        }
        // With --analysis each grid's worksheet is followed by its analysis: "Análise" for one
        // workbook, else named after the file like its grid.
        QStringList sheetPaths = estimatedPaths;
        if (withAnalysis) {
            for (const QString& path : estimatedPaths) {
                const QFileInfo file(path);
                sheetPaths << file.dir().filePath(file.completeBaseName() + QStringLiteral(" - análise.") +
                                                  file.suffix());
            }
        }
        // Decided by the number of workbooks given, not estimated: when one of two fails, the
        // remaining sheet is still named after its file.
        const QStringList names = workbooks.size() > 1 ? varnel::report::worksheetNamesFor(sheetPaths)
                                                       : QStringList{varnel::report::estimatesSheetName,
                                                                     varnel::report::analysisSheetName};
        const qsizetype count = estimatedPaths.size();
        varnel::report::OutputWorkbook book;
        for (qsizetype i = 0; i < count; ++i) {
            book.push_back(varnel::report::estimatesSheet(estimated[size_t(i)], separator, names[i]));
            // The names list holds all grids first, then all analyses: with three workbooks
            // estimated, grids take 0 to 2 and analyses 3 to 5, so analysis i is at count + i. A
            // single workbook uses the fixed pair, whose analysis name is at 1.
            if (withAnalysis)
                book.push_back(varnel::report::analysisSheet(estimated[size_t(i)], separator, trialError,
                                                            names[workbooks.size() > 1 ? count + i : 1]));
        }
        try {
            varnel::report::saveWorkbook(outputPath, *outputFormat, book, separator);
        } catch (const varnel::Error& e) {
            write(stderr, QStringLiteral("varnel-estimate: %1\n").arg(e.message()));
            return 1;
        }
    }
    return status;
}
