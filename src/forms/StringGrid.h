#pragma once

#include "core/CellStore.h"

#include <QTableView>

class StringGridModel;

// The estimates grid: every cell an ordinary text cell (no fixed rows or columns), over a
// sparse CellStore that the grid owns. The user reads and copies it but does not edit it:
// cells, rows (Shift+Space), columns (Ctrl+Space) or everything (Ctrl+A) can be selected,
// Ctrl+C copies the selection as tab-separated texts, and Tab moves from cell to cell,
// leaving the grid after its last cell (Shift+Tab before its first).
//
// The import and the estimation write thousands of cells while the grid is hidden. While
// hidden the grid therefore only notes that its store changed and rebuilds its view once
// when it is shown again; while visible, writes through the grid notify the view exactly.
// Code that writes straight into store() calls storeChanged() afterwards.
class TStringGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    varnel::CellStore& store() { return m_store; }
    const varnel::CellStore& store() const { return m_store; }

    QString Cells(int col, int row) const { return m_store.cell(col, row).toString(); }
    void setCells(int col, int row, const QString& text);
    int ColCount() const { return m_store.colCount(); }
    void setColCount(int count);
    int RowCount() const { return m_store.rowCount(); }
    void setRowCount(int count);

    // The selected cells as tab-separated lines, the texts exactly as shown; the rectangle
    // around a selection of several pieces, its unselected cells empty. A text holding a tab,
    // a line break or a quote is quoted, its quotes doubled, as spreadsheets paste it.
    QString selectionText() const;
    // Puts selectionText() on the clipboard.
    void copySelection();
    // The rows, or the columns, of the cells selected now.
    void selectCurrentRows();
    void selectCurrentColumns();

    // What resting the pointer on a cell shows: the whole text of a cell too narrow for it,
    // and a heading's explanation; empty when there is nothing to add to what is seen.
    QString cellToolTip(int col, int row) const;

    // The store was written behind the grid's back: refresh now if shown, else when shown.
    void storeChanged();

    // A stretch of writes straight into store(): the grid catches up when it ends, however
    // it ends (an error in the middle included).
    class DirectWrites
    {
    public:
        explicit DirectWrites(TStringGrid& grid) : m_grid(grid) {}
        ~DirectWrites() { m_grid.storeChanged(); }
        DirectWrites(const DirectWrites&) = delete;
        DirectWrites& operator=(const DirectWrites&) = delete;

    private:
        TStringGrid& m_grid;
    };

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    varnel::CellStore m_store;
    StringGridModel* m_model;
    bool m_stale = false; // the view lags behind the store
};
