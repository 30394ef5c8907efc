// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit4.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"

#include <QChart>
#include <QChartView>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

TForm4* Form4 = nullptr;

namespace {

constexpr int valueRole = Qt::UserRole;          // the figure, for sorting; absent when undefined
constexpr int populationRole = Qt::UserRole + 1; // index into the populations, on the name column

const QString noteText = QStringLiteral(
    "Valores exatos da reta de mínimos quadrados sobre F = 0, 1/2 e 3/4. Podem diferir dos da grade na "
    "última casa decimal, porque a grade usa os fatores 0,071429 e 0,285714. A = u0 + B é uma extrapolação "
    "de F ≤ 3/4 para F = 1. A inferência usa só o erro do ensaio informado abaixo, nunca o resíduo das três "
    "médias.");

// Sorts by the figure, undefined ones last, whatever the column's texts say.
class FigureItem final : public QStandardItem
{
public:
    FigureItem(const std::optional<double>& figure, QChar separator)
        : QStandardItem(varnel::analysisFigureText(figure, separator))
    {
        if (figure && std::isfinite(*figure))
            setData(*figure, valueRole);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setEditable(false);
    }
    bool operator<(const QStandardItem& other) const override
    {
        const QVariant mine = data(valueRole), theirs = other.data(valueRole);
        if (!mine.isValid() || !theirs.isValid())
            return mine.isValid() && !theirs.isValid();
        return mine.toDouble() < theirs.toDouble();
    }
};

class NameItem final : public QStandardItem
{
public:
    NameItem(const QString& name, int population) : QStandardItem(name)
    {
        setData(population, populationRole);
        setEditable(false);
    }
    bool operator<(const QStandardItem& other) const override
    {
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

// A positive whole number, or nullopt.
std::optional<int> positiveInteger(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 1 ? std::optional<int>(value) : std::nullopt;
}

void markField(QLineEdit* field, const QString& problem)
{
    field->setStyleSheet(problem.isEmpty() ? QString()
                                           : QStringLiteral("QLineEdit { border: 2px solid #c0392b; }"));
    field->setToolTip(problem);
}

} // namespace

TForm4::TForm4(const varnel::CellStore& grid, QWidget* parent) : QWidget(parent, Qt::Window), m_grid(grid)
{
    setWindowTitle(QStringLiteral("Análise detalhada"));
    // A secondary window: the program ends when the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(980, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    lblNota = new QLabel(noteText, this);
    lblNota->setWordWrap(true);

    edtQMR = new QLineEdit(this);
    edtQMR->setObjectName(QStringLiteral("edtQMR"));
    edtRepeticoes = new QLineEdit(this);
    edtRepeticoes->setObjectName(QStringLiteral("edtRepeticoes"));
    edtGL = new QLineEdit(this);
    edtGL->setObjectName(QStringLiteral("edtGL"));
    for (QLineEdit* field : {edtQMR, edtRepeticoes, edtGL}) {
        field->setMaximumWidth(120);
        connect(field, &QLineEdit::textChanged, this, [this] { InputsChange(); });
    }
    lblErro = new QLabel(this);
    lblErro->setWordWrap(true);

    auto* inputs = new QFormLayout;
    inputs->addRow(QStringLiteral("QMR (quadrado médio do resíduo):"), edtQMR);
    inputs->addRow(QStringLiteral("Repetições (r):"), edtRepeticoes);
    inputs->addRow(QStringLiteral("Graus de liberdade do resíduo:"), edtGL);

    Analise = new QStandardItemModel(this);
    tblAnalise = new QTableView(this);
    tblAnalise->setModel(Analise);
    tblAnalise->setSortingEnabled(true);
    tblAnalise->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblAnalise->setSelectionMode(QAbstractItemView::SingleSelection);
    tblAnalise->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblAnalise->verticalHeader()->hide();

    grfPopulacao = new QChartView(this);
    grfPopulacao->setRenderHint(QPainter::Antialiasing);
    grfPopulacao->setMinimumWidth(300);

    auto* top = new QHBoxLayout;
    top->addLayout(inputs);
    top->addWidget(lblErro, 1);
    auto* split = new QSplitter(this);
    split->addWidget(tblAnalise);
    split->addWidget(grfPopulacao);
    split->setSizes({620, 360});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblNota);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    connect(tblAnalise->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { PlotSelected(); });
}

void TForm4::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm4::FormShow()
{
    const QChar separator = varnel::DecimalSeparator::current();
    m_populations.clear();
    for (int row = 1; row < m_grid.rowCount(); ++row) {
        try {
            m_populations.push_back({m_grid.cell(0, row).toString(),
                                     double(varnel::parseNumber(m_grid.cell(1, row), separator)),
                                     double(varnel::parseNumber(m_grid.cell(2, row), separator)),
                                     double(varnel::parseNumber(m_grid.cell(3, row), separator))});
        } catch (const varnel::EConvertError&) {
            // Not a population row (the estimation would have refused it): leave it out.
        }
    }
    fillTable();
}

void TForm4::InputsChange()
{
    struct Field
    {
        QLineEdit* edit;
        QString problem;
    };
    const QString qmrText = edtQMR->text().trimmed();
    const QString repText = edtRepeticoes->text().trimmed();
    const QString dfText = edtGL->text().trimmed();

    std::optional<double> meanSquare;
    QString qmrProblem;
    if (!qmrText.isEmpty()) {
        try {
            const double value = double(varnel::parseNumber(qmrText, varnel::DecimalSeparator::current()));
            if (std::isfinite(value) && value > 0)
                meanSquare = value;
        } catch (const varnel::EConvertError&) {
        }
        if (!meanSquare)
            qmrProblem = QStringLiteral("O QMR deve ser um número maior que zero (por exemplo, 0%1")
                             .arg(varnel::DecimalSeparator::current()) +
                         QStringLiteral("35).");
    }
    const std::optional<int> replicates = positiveInteger(repText);
    const std::optional<int> df = positiveInteger(dfText);
    const QString repProblem =
        !repText.isEmpty() && !replicates
            ? QStringLiteral("O número de repetições deve ser um inteiro de 1 em diante.")
            : QString();
    const QString dfProblem =
        !dfText.isEmpty() && !df
            ? QStringLiteral("Os graus de liberdade devem ser um inteiro de 1 em diante.")
            : QString();
    markField(edtQMR, qmrProblem);
    markField(edtRepeticoes, repProblem);
    markField(edtGL, dfProblem);

    m_error.reset();
    if (!qmrProblem.isEmpty() || !repProblem.isEmpty() || !dfProblem.isEmpty()) {
        lblErro->setText(!qmrProblem.isEmpty() ? qmrProblem : !repProblem.isEmpty() ? repProblem : dfProblem);
    } else if (meanSquare && replicates && df) {
        m_error = varnel::TrialError{*meanSquare, *replicates, *df};
        lblErro->clear();
    } else if (!qmrText.isEmpty() || !repText.isEmpty() || !dfText.isEmpty()) {
        lblErro->setText(QStringLiteral("Preencha os três campos para ver os erros-padrão, os testes t e o "
                                        "intervalo de confiança."));
    } else {
        lblErro->clear();
    }
    fillTable();
}

void TForm4::fillTable()
{
    const QChar separator = varnel::DecimalSeparator::current();
    const auto& columns = varnel::analysisColumns();
    const int selected = [&] {
        const QModelIndex current = tblAnalise->currentIndex();
        return current.isValid() ? Analise->item(current.row(), 0)->data(populationRole).toInt() : 0;
    }();

    tblAnalise->setSortingEnabled(false);
    Analise->clear();
    QStringList headings{QStringLiteral("População")};
    for (const auto& column : columns)
        headings << column.heading;
    Analise->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < int(columns.size()); ++c)
        Analise->horizontalHeaderItem(c + 1)->setToolTip(columns[size_t(c)].description);

    for (int p = 0; p < int(m_populations.size()); ++p) {
        const Population& pop = m_populations[size_t(p)];
        const auto figures =
            varnel::analysisFigures(varnel::analysePopulation(pop.s0, pop.s1, pop.s2, m_error));
        QList<QStandardItem*> row{new NameItem(pop.name, p)};
        for (const auto& figure : figures)
            row << new FigureItem(figure, separator);
        Analise->appendRow(row);
    }
    for (int c = 0; c < int(columns.size()); ++c)
        tblAnalise->setColumnHidden(c + 1, columns[size_t(c)].inference && !m_error);
    tblAnalise->setSortingEnabled(true);
    tblAnalise->resizeColumnsToContents();

    for (int r = 0; r < Analise->rowCount(); ++r) {
        if (Analise->item(r, 0)->data(populationRole).toInt() == selected) {
            tblAnalise->setCurrentIndex(Analise->index(r, 0));
            break;
        }
    }
    PlotSelected();
}

void TForm4::PlotSelected()
{
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    const QModelIndex current = tblAnalise->currentIndex();
    if (current.isValid()) {
        const Population& pop =
            m_populations[size_t(Analise->item(current.row(), 0)->data(populationRole).toInt())];
        const varnel::PopulationAnalysis a = varnel::analysePopulation(pop.s0, pop.s1, pop.s2);
        chart->setTitle(pop.name);

        auto* means = new QScatterSeries;
        means->setName(QStringLiteral("Médias"));
        means->append({{0.0, pop.s0}, {0.5, pop.s1}, {0.75, pop.s2}});
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("Reta"));
        line->append({{0.0, a.intercept}, {0.75, a.intercept + 0.75 * a.slope}});
        auto* extrapolation = new QLineSeries;
        extrapolation->setName(QStringLiteral("Extrapolação"));
        QPen dashed = extrapolation->pen();
        dashed.setStyle(Qt::DashLine);
        extrapolation->setPen(dashed);
        extrapolation->append({{0.75, a.intercept + 0.75 * a.slope}, {1.0, a.inbredMean}});
        for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{line, extrapolation, means})
            chart->addSeries(series);

        auto* axisF = new QValueAxis;
        axisF->setRange(0, 1);
        axisF->setTickCount(5);
        axisF->setTitleText(QStringLiteral("F"));
        const double low = std::min({pop.s0, pop.s1, pop.s2, a.inbredMean, a.intercept});
        const double high = std::max({pop.s0, pop.s1, pop.s2, a.inbredMean, a.intercept});
        const double margin = high > low ? (high - low) * 0.1 : std::max(1.0, std::fabs(high) * 0.1);
        auto* axisMean = new QValueAxis;
        axisMean->setRange(low - margin, high + margin);
        axisMean->applyNiceNumbers();
        axisMean->setTitleText(QStringLiteral("Média"));
        chart->addAxis(axisF, Qt::AlignBottom);
        chart->addAxis(axisMean, Qt::AlignLeft);
        for (QAbstractSeries* series : chart->series()) {
            series->attachAxis(axisF);
            series->attachAxis(axisMean);
        }
        // Axis numbers with the user's decimal separator.
        chart->setLocalizeNumbers(true);
        chart->setLocale(varnel::DecimalSeparator::current() == u','
                             ? QLocale(QLocale::Portuguese, QLocale::Brazil)
                             : QLocale::c());
    }
    QChart* old = grfPopulacao->chart();
    grfPopulacao->setChart(chart);
    delete old;
}
