/*
 * Builds and runs a window that shows a regression analysis for each population in a grid, with a
 * sortable table, a chart of the current row and three fields for the trial's error. FormShow()
 * reads the grid into m_populations and InputsChange() turns the fields into m_error; both end in
 * fillTable(), which rebuilds the table and finishes with PlotSelected(). Sorting moves table rows
 * but not m_populations, so the name item of a row carries its index into that list, and code
 * going from a row to its population must use that index, not the row number. The table is two
 * views over one model and one selection, the second covering the first's name column.
 */
#include "Unit4.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"

#include <QChart>
#include <QScrollBar>
#include <QMenu>
#include <QKeyEvent>
#include <QClipboard>
#include <QChartView>
#include <QFileInfo>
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

#include <algorithm>
#include <cmath>
#include <functional>

TForm4* Form4 = nullptr;

namespace {

constexpr int valueRole = Qt::UserRole;          // the figure, for sorting; absent when undefined
constexpr int populationRole = Qt::UserRole + 1; // index into the populations, on the name column

const QString windowCaption = QStringLiteral("Análise detalhada");

const QString noteText = QStringLiteral(
    "Valores exatos da reta de mínimos quadrados sobre F = 0, 1/2 e 3/4. Podem diferir dos da grade na "
    "última casa decimal, porque a grade usa os fatores 0,071429 e 0,285714. A = u0 + B é uma extrapolação "
    "de F ≤ 3/4 para F = 1. A inferência usa só o erro do ensaio informado abaixo, nunca o resíduo das três "
    "médias.");

// A p-value too small for four decimals says so rather than showing zero.
QString figureText(const std::optional<double>& figure, QChar separator, bool pValue)
{
    // A p-value of 0.00004 reads "< 0,0001" with a comma separator, while exactly 0.0001 takes the
    // ordinary path, as does an absent figure. Only the text changes: FigureItem keeps the real
    // number for sorting.
    if (pValue && figure && *figure < 0.0001)
        return QStringLiteral("< 0") + separator + QStringLiteral("0001");
    return varnel::analysisFigureText(figure, separator);
}

bool isPValue(const varnel::AnalysisColumn& column)
{
    // The heading's text decides this, so a p-value column must keep a heading that begins with
    // "p(".
    return column.heading.startsWith(u"p(");
}

// A text for a tab-separated line, quoted (its quotes doubled) when it holds a tab, a line
// break or a quote, as spreadsheets paste it.
QString tsvField(const QString& text)
{
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(u'"'))
        return text;
    // The copy is needed because replace() changes the string it is called on. For example, a"b
    // becomes "a""b".
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The table whose first column, the names, stays in view when it scrolls sideways: a second
// view over the same model and selection shows that column alone, over the first one's.
class FrozenNameTable final : public QTableView
{
public:
    // The second view is a child of the table, so it is deleted with it and lies in its
    // coordinates, as place() assumes.
    explicit FrozenNameTable(QWidget* parent) : QTableView(parent), m_frozen(new QTableView(this)) {}

    // Run on the copy key in place of the view's own copying; while it is empty, the key goes to
    // QTableView.
    std::function<void()> onCopy;

    // Once the model and the view's settings are in place.
    void freezeFirstColumn()
    {
        // The model goes in first, because setModel() gives the view a selection model of its own,
        // which the next line replaces with the shared one.
        m_frozen->setModel(model());
        m_frozen->setSelectionModel(selectionModel());
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->verticalHeader()->hide();
        // The names' width can't be dragged here; it follows column 0 of the table below through
        // sectionResized.
        m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_frozen->horizontalHeader()->setSortIndicatorShown(true);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setSelectionBehavior(selectionBehavior());
        m_frozen->setSelectionMode(selectionMode());
        m_frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setContextMenuPolicy(Qt::NoContextMenu);
        m_frozen->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // Both are children of the table, and the viewport would hide the names if it were stacked
        // above them.
        viewport()->stackUnder(m_frozen);
        m_frozen->show();

        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (section == 0) {
                m_frozen->setColumnWidth(0, size);
                place();
            }
        });
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int size) { m_frozen->setRowHeight(row, size); });
        // The two vertical scroll bars drive each other. This doesn't loop, because setValue()
        // emits valueChanged only when the value really changes.
        connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
                &QAbstractSlider::setValue);
        // The names' heading sorts as the table's own does.
        connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, m_frozen->horizontalHeader(),
                &QHeaderView::setSortIndicator);
        connect(m_frozen->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (section != 0)
                return;
            // The direction comes from the table's own header: names already sorted ascending turn
            // descending, while names sorted descending, or a table sorted by another column, turn
            // ascending.
            const bool ascending = horizontalHeader()->sortIndicatorSection() != 0 ||
                                   horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder;
            sortByColumn(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        });
        // Clearing the model drops its columns, and the headings set afterwards insert new ones
        // that start out visible, so the hiding has to be done again each time.
        connect(model(), &QAbstractItemModel::modelReset, this, &FrozenNameTable::syncColumns);
        connect(model(), &QAbstractItemModel::columnsInserted, this, &FrozenNameTable::syncColumns);
        syncColumns();
    }

    // Hides everything but the names in the upper view and copies the width and row heights from
    // the table, so that the rows of both views stay level.
    void syncColumns()
    {
        for (int c = 1; c < model()->columnCount(); ++c)
            m_frozen->setColumnHidden(c, true);
        m_frozen->setColumnHidden(0, false);
        m_frozen->setColumnWidth(0, columnWidth(0));
        for (int r = 0; r < model()->rowCount(); ++r)
            m_frozen->setRowHeight(r, rowHeight(r));
        place();
    }

    QTableView* frozenView() const { return m_frozen; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTableView::resizeEvent(event);
        place();
    }
    void updateGeometries() override
    {
        QTableView::updateGeometries();
        place();
    }
    // A cell under the names is brought out from under them.
    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        if (index.column() > 0)
            QTableView::scrollTo(index, hint);
        else
            QTableView::scrollTo(index.siblingAtColumn(horizontalHeader()->logicalIndexAt(columnWidth(0))), hint);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Returning here keeps QTableView from also handling the key, which would put just the
        // current cell's text on the clipboard.
        if (event->matches(QKeySequence::Copy) && onCopy) {
            onCopy();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    void place()
    {
        // Resizing and layout can call this before freezeFirstColumn() has given the upper view
        // its model.
        if (!m_frozen->model())
            return;
        // Starts inside the frame, right of the vertical header, and spans the heading plus the
        // viewport, so it covers the names' heading too and ends above the horizontal scroll bar.
        m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(0),
                              viewport()->height() + horizontalHeader()->height());
        // Equal heading heights make the first row of both views start at the same level.
        m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    }

    QTableView* m_frozen;
};

// Sorts by the figure, undefined ones last, whatever the column's texts say.
class FigureItem final : public QStandardItem
{
public:
    FigureItem(const std::optional<double>& figure, QChar separator, bool pValue)
        : QStandardItem(figureText(figure, separator, pValue))
    {
        // NaN and infinity are stored as no value at all, because NaN compares false with
        // everything and would give the sort an inconsistent order.
        if (figure && std::isfinite(*figure))
            setData(*figure, valueRole);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setEditable(false);
    }
    bool operator<(const QStandardItem& other) const override
    {
        const QVariant mine = data(valueRole), theirs = other.data(valueRole);
        // A defined figure counts as less than an undefined one, and two undefined ones count as
        // equal, so ascending order gives 3, 7, then the undefined.
        if (!mine.isValid() || !theirs.isValid())
            return mine.isValid() && !theirs.isValid();
        return mine.toDouble() < theirs.toDouble();
    }
};

// The name cell of a row. It sorts by the user's locale and holds the population's index, which
// stays right wherever sorting moves the row.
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
    // Empty text, "3.5" and numbers too large for an int fail in toInt(), while "0" and "-2" fail
    // the range test; " 12 " gives 12.
    return ok && value >= 1 ? std::optional<int>(value) : std::nullopt;
}

// An empty problem takes away both the red border and the tooltip, so the same call marks and
// unmarks a field.
void markField(QLineEdit* field, const QString& problem)
{
    field->setStyleSheet(problem.isEmpty() ? QString()
                                           : QStringLiteral("QLineEdit { border: 2px solid #c0392b; }"));
    field->setToolTip(problem);
}

} // namespace

TForm4::TForm4(const varnel::CellStore& grid, QWidget* parent) : QWidget(parent, Qt::Window), m_grid(grid)
{
    setWindowTitle(windowCaption);
    // A secondary window: the program ends when the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(980, 640);
    // There may be no screen at all, in which case the window stays where the system puts it.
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
        // Any change of text runs through to fillTable() and PlotSelected(), so no text may be set
        // in these fields until the table and chart below exist.
        connect(field, &QLineEdit::textChanged, this, [this] { InputsChange(); });
    }
    lblErro = new QLabel(this);
    lblErro->setWordWrap(true);

    auto* inputs = new QFormLayout;
    // Each field's problem is said on its own row, beside it.
    const auto fieldRow = [this, inputs](const QString& caption, QLineEdit* field, QLabel*& problem) {
        // The label goes into the member passed by reference, and its object name comes from the
        // field's, such as "edtQMRErro", so the field must be named first.
        problem = new QLabel(this);
        problem->setObjectName(field->objectName() + QStringLiteral("Erro"));
        problem->setStyleSheet(QStringLiteral("QLabel { color: #c0392b; }"));
        auto* row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(problem, 1);
        inputs->addRow(caption, row);
    };
    fieldRow(QStringLiteral("QMR (quadrado médio do resíduo):"), edtQMR, lblErroQMR);
    fieldRow(QStringLiteral("Repetições (r):"), edtRepeticoes, lblErroRepeticoes);
    fieldRow(QStringLiteral("Graus de liberdade do resíduo:"), edtGL, lblErroGL);

    Analise = new QStandardItemModel(this);
    auto* table = new FrozenNameTable(this);
    tblAnalise = table;
    tblAnalise->setModel(Analise);
    tblAnalise->setSortingEnabled(true);
    tblAnalise->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblAnalise->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tblAnalise->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblAnalise->verticalHeader()->hide();
    // Must follow the settings above, because it copies the model, selection model and selection
    // modes as they are at this moment.
    table->freezeFirstColumn();
    connect(tblAnalise->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                // fillTable() also sets the indicator; without this test, its refill would be
                // recorded as the user's choice of order.
                if (!m_refilling)
                    m_sort = std::pair(section, order);
            });
    table->onCopy = [this] { CopySelection(); };
    tblAnalise->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tblAnalise, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu menu(this);
        QAction* copy = menu.addAction(QStringLiteral("Copiar"), this, [this] { CopySelection(); });
        copy->setShortcut(QKeySequence::Copy);
        // Without a selection CopySelection() would do nothing, so the entry is greyed out.
        copy->setEnabled(tblAnalise->selectionModel()->hasSelection());
        QAction* all = menu.addAction(QStringLiteral("Selecionar tudo"), tblAnalise, &QTableView::selectAll);
        all->setShortcut(QKeySequence::SelectAll);
        // An item view reports this position in its viewport's coordinates, not its own, hence the
        // viewport's mapping.
        menu.exec(tblAnalise->viewport()->mapToGlobal(position));
    });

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

    // setModel() created this selection model, so the connection has to come after it. Refills
    // clear the model but don't replace it, so the connection lasts, and clicks on the frozen
    // names arrive here too.
    connect(tblAnalise->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { PlotSelected(); });
}

void TForm4::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as after minimizing; only a show made
    // by the program reads the grid again.
    if (!event->spontaneous())
        FormShow();
}

// Rebuilds the populations from the grid, starting at row 1: column 0 is the name and columns 1 to
// 3 are the means at F = 0, 1/2 and 3/4.
void TForm4::FormShow()
{
    const QChar separator = varnel::DecimalSeparator::current();
    m_populations.clear();
    for (int row = 1; row < m_grid.rowCount(); ++row) {
        try {
            // All three numbers are parsed before push_back() runs, so a row that fails leaves no
            // half-filled population behind.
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

// An empty name resets the caption and closes the window. A hidden window isn't refreshed here,
// since showEvent() reads the grid when it next appears.
void TForm4::SetWorkbook(const QString& fileName)
{
    if (fileName.isEmpty()) {
        setWindowTitle(windowCaption);
        close();
        return;
    }
    // Passing both texts in one arg() call keeps a "%1" inside a file name from being taken for a
    // marker.
    setWindowTitle(QStringLiteral("%1 — %2").arg(windowCaption, QFileInfo(fileName).fileName()));
    if (isVisible())
        FormShow();
}

// Checks the three fields on each change and sets m_error only when all are valid. An empty field
// isn't an error by itself, but it leaves the trial error incomplete.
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
        // Text that isn't a number, zero, negative and infinite values all end here. The message
        // is joined from two pieces because arg() would read "0%135" as the marker %13.
        if (!meanSquare)
            qmrProblem = QStringLiteral("O QMR deve ser um número maior que zero (por exemplo, 0%1")
                             .arg(varnel::DecimalSeparator::current()) +
                         QStringLiteral("35).");
    }
    const std::optional<int> replicates = positiveInteger(repText);
    const std::optional<int> df = positiveInteger(dfText);
    // positiveInteger() gives nullopt for empty text as well, so the text itself is tested to tell
    // "not filled in" from "wrong".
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
    lblErroQMR->setText(qmrProblem);
    lblErroRepeticoes->setText(repProblem);
    lblErroGL->setText(dfProblem);

    // Emptied first, so that every path but the complete one leaves no trial error. For example,
    // 0,35 and 4 with no degrees of freedom shows the request to fill in all three.
    m_error.reset();
    if (!qmrProblem.isEmpty() || !repProblem.isEmpty() || !dfProblem.isEmpty()) {
        lblErro->clear(); // each problem is beside its field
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
    // The current population is noted by its index before the model is cleared, because its row
    // may differ afterwards. With no current row, the first population is chosen.
    const int selected = [&] {
        const QModelIndex current = tblAnalise->currentIndex();
        return current.isValid() ? Analise->item(current.row(), 0)->data(populationRole).toInt() : 0;
    }();

    m_refilling = true;
    // With sorting off, setting the indicator below doesn't sort; switching it on again then sorts
    // the finished table once.
    tblAnalise->setSortingEnabled(false);
    // This deletes the items and the headings too, so the labels and tooltips are set anew.
    Analise->clear();
    QStringList headings{QStringLiteral("População")};
    for (const auto& column : columns)
        headings << column.heading;
    Analise->setHorizontalHeaderLabels(headings);
    // Column 0 holds the names, so figure c sits in table column c + 1, here and where columns are
    // hidden below.
    for (int c = 0; c < int(columns.size()); ++c)
        Analise->horizontalHeaderItem(c + 1)->setToolTip(columns[size_t(c)].description);

    for (int p = 0; p < int(m_populations.size()); ++p) {
        const Population& pop = m_populations[size_t(p)];
        // The size test keeps the index within the fitted covariances; a population beyond them is
        // analysed with m_error, which may be empty.
        const bool ownCovariance = m_fitted && size_t(p) < m_fitted->meanCovariance.size();
        const auto figures = varnel::analysisFigures(
            ownCovariance ? varnel::analysePopulation(pop.s0, pop.s1, pop.s2, m_fitted->error,
                                                      m_fitted->meanCovariance[size_t(p)])
                          : varnel::analysePopulation(pop.s0, pop.s1, pop.s2, m_error));
        QList<QStandardItem*> row{new NameItem(pop.name, p)};
        for (size_t c = 0; c < figures.size(); ++c)
            row << new FigureItem(figures[c], separator, isPValue(columns[c]));
        Analise->appendRow(row);
    }
    // The inference columns appear only while the three fields give a valid trial error.
    for (int c = 0; c < int(columns.size()); ++c)
        tblAnalise->setColumnHidden(c + 1, columns[size_t(c)].inference && !m_error);
    // The order the user chose survives the refill (typing in a field refills the table);
    // until then the rows keep the grid's order.
    tblAnalise->horizontalHeader()->setSortIndicator(m_sort ? m_sort->first : -1,
                                                     m_sort ? m_sort->second : Qt::AscendingOrder);
    tblAnalise->setSortingEnabled(true);
    m_refilling = false;
    tblAnalise->resizeColumnsToContents();
    // The cast holds because the constructor makes tblAnalise a FrozenNameTable. The new row
    // heights and name width must reach the upper view.
    static_cast<FrozenNameTable*>(tblAnalise)->syncColumns();

    // Looks for the noted population by its stored index: after sorting, population 2 may be in
    // row 0. If it is gone, no row becomes current.
    for (int r = 0; r < Analise->rowCount(); ++r) {
        if (Analise->item(r, 0)->data(populationRole).toInt() == selected) {
            tblAnalise->setCurrentIndex(Analise->index(r, 0));
            break;
        }
    }
    // Needed even though a new current row already triggers a plot: with no current row there is
    // no such signal, and the old chart would stay.
    PlotSelected();
}

// Gives the selected rows as tab-separated lines under a heading line, with the visible columns in
// their shown order and the cell texts as displayed. Without a selected row the result is empty.
QString TForm4::SelectionText() const
{
    const QHeaderView* header = tblAnalise->horizontalHeader();
    QList<int> columns; // logical, in the order shown
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!tblAnalise->isColumnHidden(logical))
            columns << logical;
    }
    QList<int> rows = [&] {
        QList<int> selected;
        for (const QModelIndex& index : tblAnalise->selectionModel()->selectedRows())
            selected << index.row();
        return selected;
    }();
    // The selection model doesn't promise row order, so rows picked as 4 then 1 are put back to 1,
    // 4.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        return QString();
    QStringList lines;
    QStringList fields;
    for (int column : columns)
        fields << tsvField(Analise->headerData(column, Qt::Horizontal).toString());
    lines << fields.join(u'\t');
    for (int row : rows) {
        fields.clear();
        for (int column : columns)
            fields << tsvField(Analise->item(row, column)->text());
        lines << fields.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

void TForm4::CopySelection()
{
    const QString text = SelectionText();
    // An empty selection leaves the clipboard's present content alone.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Builds a new chart for the current row on each call; without a current row the chart stays
// empty.
void TForm4::PlotSelected()
{
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    const QModelIndex current = tblAnalise->currentIndex();
    if (current.isValid()) {
        // FormShow() refills the table right after changing m_populations, so the index stored in
        // the row fits the list.
        const Population& pop =
            m_populations[size_t(Analise->item(current.row(), 0)->data(populationRole).toInt())];
        const varnel::PopulationAnalysis a = varnel::analysePopulation(pop.s0, pop.s1, pop.s2);
        chart->setTitle(pop.name);

        auto* means = new QScatterSeries;
        means->setName(QStringLiteral("Médias"));
        means->append({{0.0, pop.s0}, {0.5, pop.s1}, {0.75, pop.s2}});
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("Reta"));
        // With intercept 10 and slope -4, the solid line runs from (0, 10) to (0.75, 7); the
        // dashed one starts at that same point and goes on to the inbred mean at F = 1.
        line->append({{0.0, a.intercept}, {0.75, a.intercept + 0.75 * a.slope}});
        auto* extrapolation = new QLineSeries;
        extrapolation->setName(QStringLiteral("Extrapolação"));
        QPen dashed = extrapolation->pen();
        dashed.setStyle(Qt::DashLine);
        extrapolation->setPen(dashed);
        extrapolation->append({{0.75, a.intercept + 0.75 * a.slope}, {1.0, a.inbredMean}});
        // The means are added last so that their points are drawn over the lines.
        for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{line, extrapolation, means})
            chart->addSeries(series);

        // A little room beyond F = 0 and F = 1, so that the points there are drawn whole.
        auto* axisF = new QValueAxis;
        axisF->setRange(-0.05, 1.05);
        // Ticks counted from 0 in steps of 0.25 fall on 0, 0.25, 0.5, 0.75 and 1, rather than
        // being spaced from the range's odd start of -0.05.
        axisF->setTickType(QValueAxis::TicksDynamic);
        axisF->setTickAnchor(0);
        axisF->setTickInterval(0.25);
        axisF->setTitleText(QStringLiteral("F"));
        const double low = std::min({pop.s0, pop.s1, pop.s2, a.inbredMean, a.intercept});
        const double high = std::max({pop.s0, pop.s1, pop.s2, a.inbredMean, a.intercept});
        // Values from 6 to 10 get a margin of 0.4. When all are equal the range would have no
        // height, so 50 gets a margin of 5 and 0 gets 1.
        const double margin = high > low ? (high - low) * 0.1 : std::max(1.0, std::fabs(high) * 0.1);
        auto* axisMean = new QValueAxis;
        axisMean->setRange(low - margin, high + margin);
        axisMean->applyNiceNumbers();
        axisMean->setTitleText(QStringLiteral("Média"));
        chart->addAxis(axisF, Qt::AlignBottom);
        chart->addAxis(axisMean, Qt::AlignLeft);
        // A series can be attached to an axis only once both belong to the chart.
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
    // setChart() hands the previous chart back to the caller, so it is deleted here, after the
    // view has let go of it; otherwise each plot would leak one.
    QChart* old = grfPopulacao->chart();
    grfPopulacao->setChart(chart);
    delete old;
}
