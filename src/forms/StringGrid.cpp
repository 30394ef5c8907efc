/*
 * Shows a CellStore in a table view and lets the user select, copy and hover over its cells.
 * Writes reach the store first; a visible grid then tells its model at once, while a hidden one
 * sets m_stale and showEvent rebuilds the view later. The model's own row and column counts change
 * only between Qt's begin and end calls. Copying by key or by menu goes through selectionText, and
 * tooltips join a cut-off text with a heading's description.
 */
#include "StringGrid.h"

#include "core/ColumnHelp.h"

#include <algorithm>
#include <QAbstractTableModel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QStyle>
#include <QToolTip>

// Row 0 holds the headings once an estimation has run: they explain themselves on hover.
static QVariant headingToolTip(const varnel::CellStore& store, int col, int row)
{
    // The cell must hold exactly the heading expected for its column, so other text in row 0 gets
    // no explanation. The column range is tested first because it indexes both tables.
    if (row != 0 || col < 0 || col >= varnel::EstimatesColumnCount ||
        store.cell(col, row) != varnel::columnHeadings()[size_t(col)])
        return {};
    return varnel::columnDescriptions()[size_t(col)];
}

// The view sees the counts it was last told about, never the store's live counts, so a
// hidden grid can let the store run ahead without the view's headers going out of step.
class StringGridModel final : public QAbstractTableModel
{
public:
    StringGridModel(varnel::CellStore& store, QObject* parent)
        : QAbstractTableModel(parent), m_store(store), m_rows(store.rowCount()), m_cols(store.colCount())
    {
    }

    // A valid parent is a cell, and cells of a flat table have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_cols; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return m_store.cell(index.column(), index.row()).toString();
        if (role == Qt::ToolTipRole)
            return headingToolTip(m_store, index.column(), index.row());
        // An empty value for the other roles leaves fonts, colours and alignment to the view.
        return {};
    }

    void cellWritten(int col, int row)
    {
        // A cell beyond the counts last told to the view has no valid index, so nothing is
        // announced for it.
        if (col < m_cols && row < m_rows) {
            const QModelIndex at = index(row, col);
            emit dataChanged(at, at, {Qt::DisplayRole});
        }
    }

    void syncRows()
    {
        const int rows = m_store.rowCount();
        if (rows > m_rows) {
            // Qt takes the first and last new row, both included: growing from 5 rows to 8
            // announces 5 to 7. The count must change between begin and end, as views may ask for
            // it on either side.
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        } else if (rows < m_rows) {
            // Rows leave at the end: shrinking from 8 to 5 announces 5 to 7.
            beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            endRemoveRows();
        }
    }

    void syncColumns()
    {
        const int cols = m_store.colCount();
        if (cols > m_cols) {
            beginInsertColumns({}, m_cols, cols - 1);
            m_cols = cols;
            endInsertColumns();
        } else if (cols < m_cols) {
            beginRemoveColumns({}, cols, m_cols - 1);
            m_cols = cols;
            endRemoveColumns();
        }
    }

    void reset()
    {
        // Also drops the selection and the current cell, which the sync methods keep for cells
        // that stay.
        beginResetModel();
        m_rows = m_store.rowCount();
        m_cols = m_store.colCount();
        endResetModel();
    }

private:
    varnel::CellStore& m_store;
    int m_rows;
    int m_cols;
};

// m_store is declared before m_model, so it already exists when the model reads its counts.
TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(m_store, this))
{
    setModel(m_model);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab now reach moveCursor as MoveNext and MovePrevious.
    setTabKeyNavigation(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone); // a long text is cut at the cell's edge
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        // Hidden headers still set the column widths and row heights, so the settings below
        // matter.
        header->hide();
        // Lets a section be as small as asked instead of stopping at the style's minimum.
        header->setMinimumSectionSize(0);
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsMovable(false);
        header->setHighlightSections(false);
    }
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::setCells(int col, int row, const QString& text)
{
    m_store.setCell(col, row, text);
    // Also false while a parent window is hidden, so writes made before the window first shows
    // only set the flag.
    if (isVisible())
        m_model->cellWritten(col, row);
    else
        m_stale = true;
}

void TStringGrid::setColCount(int count)
{
    // The store goes first, because syncColumns reads the new count from it.
    m_store.setColCount(count);
    if (isVisible())
        m_model->syncColumns();
    else
        m_stale = true;
}

void TStringGrid::setRowCount(int count)
{
    m_store.setRowCount(count);
    if (isVisible())
        m_model->syncRows();
    else
        m_stale = true;
}

void TStringGrid::storeChanged()
{
    if (isVisible()) {
        // Nobody says which cells were written directly, so only a full reset is sure to match the
        // store.
        m_model->reset();
        m_stale = false;
    } else {
        m_stale = true;
    }
}

void TStringGrid::showEvent(QShowEvent* event)
{
    // Done before the base class sees the event, so the view appears with counts that match the
    // store.
    if (m_stale) {
        m_model->reset();
        m_stale = false;
    }
    QTableView::showEvent(event);
}

namespace {

QString clipboardField(const QString& text)
{
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(u'"'))
        return text;
    QString field = text;
    // Inner quotes are doubled before the outer pair is added: 5" pipe becomes "5"" pipe".
    field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

} // namespace

QString TStringGrid::selectionText() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    // The selected indexes come in no promised order, so the corners are searched for over all of
    // them.
    int top = selected.front().row(), bottom = top;
    int left = selected.front().column(), right = left;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QString text;
    for (int row = top; row <= bottom; ++row) {
        if (row > top)
            text += u'\n';
        for (int col = left; col <= right; ++col) {
            if (col > left)
                text += u'\t';
            // An unselected cell adds no text, but its tab is already written, so columns stay
            // aligned. With only "a" at column 0, row 0 and "b" at column 2, row 1 selected, the
            // result is "a", two tabs, a line break, two tabs, "b".
            if (selectionModel()->isSelected(m_model->index(row, col)))
                text += clipboardField(Cells(col, row));
        }
    }
    return text;
}

void TStringGrid::copySelection()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(selectionText());
}

void TStringGrid::selectCurrentRows()
{
    QItemSelection rows;
    const int last = m_model->columnCount() - 1;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.select(m_model->index(index.row(), 0), m_model->index(index.row(), last));
    // With nothing selected the current cell's row is taken; without a current cell either, the
    // selection stays empty.
    if (rows.isEmpty() && currentIndex().isValid())
        rows.select(m_model->index(currentIndex().row(), 0), m_model->index(currentIndex().row(), last));
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::selectCurrentColumns()
{
    QItemSelection columns;
    const int last = m_model->rowCount() - 1;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        columns.select(m_model->index(0, index.column()), m_model->index(last, index.column()));
    if (columns.isEmpty() && currentIndex().isValid())
        columns.select(m_model->index(0, currentIndex().column()),
                       m_model->index(last, currentIndex().column()));
    selectionModel()->select(columns, QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    // Matches the platform's copy keys. It must come before the base class, which would copy only
    // the current cell.
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    // The modifiers must match exactly, so Ctrl+Shift+Space fits neither test and goes on to the
    // base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ShiftModifier) {
        selectCurrentRows();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier) {
        selectCurrentColumns();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QString TStringGrid::cellToolTip(int col, int row) const
{
    const QString heading = headingToolTip(m_store, col, row).toString();
    const QString text = m_store.cell(col, row).toString();
    // The item delegate leaves this margin on either side of a cell's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a margin of 3 in a column of 64 pixels, a text 58 wide needs exactly 64 and fits, while
    // one of 60 needs 66 and counts as cut.
    const bool cut = fontMetrics().horizontalAdvance(text) + 2 * margin > columnWidth(col);
    if (!cut)
        return heading;
    return heading.isEmpty() ? text : text + u'\n' + heading;
}

bool TStringGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? cellToolTip(index.column(), index.row()) : QString();
        // An empty tip must also hide the one still showing from another cell.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        // Passing the event on would let the item delegate show the model's tooltip, which lacks
        // the cut-off text.
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copiar"), this, &TStringGrid::copySelection);
    // The shortcuts here show the keys beside the captions. The menu is gone once exec returns, so
    // outside it the keys are handled by keyPressEvent and its base class.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel()->hasSelection());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Selecionar linha"), this, &TStringGrid::selectCurrentRows)
        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Space));
    menu.addAction(QStringLiteral("Selecionar coluna"), this, &TStringGrid::selectCurrentColumns)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    menu.addAction(QStringLiteral("Selecionar tudo"), this, &QAbstractItemView::selectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

// Tab walks the cells row by row; after the last cell (before the first, with Shift+Tab) it
// does not wrap around but hands the focus on, so the keyboard can leave the grid.
QModelIndex TStringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const bool last =
            current.row() == m_model->rowCount() - 1 && current.column() == m_model->columnCount() - 1;
        const bool first = current.row() == 0 && current.column() == 0;
        // The unchanged index tells the view that the key moved nothing. With 3 rows and 2
        // columns, Tab stops at row 2, column 1.
        if ((cursorAction == MoveNext && last) || (cursorAction == MovePrevious && first))
            return current;
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}
