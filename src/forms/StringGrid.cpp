#include "StringGrid.h"

#include "core/ColumnHelp.h"

#include <QAbstractTableModel>
#include <QHeaderView>

// Row 0 holds the headings once an estimation has run: they explain themselves on hover.
static QVariant headingToolTip(const varnel::CellStore& store, int col, int row)
{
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

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_cols; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_store.cell(index.column(), index.row());
        if (role == Qt::ToolTipRole)
            return headingToolTip(m_store, index.column(), index.row());
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        m_store.setCell(index.column(), index.row(), value.toString());
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }

    void cellWritten(int col, int row)
    {
        if (col < m_cols && row < m_rows) {
            const QModelIndex at = index(row, col);
            emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
        }
    }

    void syncRows()
    {
        const int rows = m_store.rowCount();
        if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        } else if (rows < m_rows) {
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

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(m_store, this))
{
    setModel(m_model);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone); // a long text is cut at the cell's edge
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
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
    if (isVisible())
        m_model->cellWritten(col, row);
    else
        m_stale = true;
}

void TStringGrid::setColCount(int count)
{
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
        m_model->reset();
        m_stale = false;
    } else {
        m_stale = true;
    }
}

void TStringGrid::showEvent(QShowEvent* event)
{
    if (m_stale) {
        m_model->reset();
        m_stale = false;
    }
    QTableView::showEvent(event);
}
