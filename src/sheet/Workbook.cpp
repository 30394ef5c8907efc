// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/Workbook.h"

#include "core/Errors.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace varnel::sheet {

namespace {

bool before(const Worksheet::Cell& a, const Worksheet::Cell& b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

} // namespace

Worksheet::~Worksheet()
{
    // A sheet of a million texts leaves as many small blocks free in the middle of the
    // heap, where the allocator keeps them: the grid the import fills next takes its
    // memory elsewhere, and the process would hold both. Give those pages back.
    constexpr std::size_t manyTexts = std::size_t(1) << 16;
    if (m_texts.size() < manyTexts)
        return;
    std::vector<QString>().swap(m_texts);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void Worksheet::outsideTheSheet(int row, int column)
{
    throw Error(
        QStringLiteral("Uma célula fica fora da planilha (linha %1, coluna %2)").arg(row).arg(column));
}

void Worksheet::store(Cell& cell, const CellValue& value)
{
    cell.kind = value.kind;
    cell.code = 0;
    switch (value.kind) {
    case CellValue::Kind::Number:
        cell.number = value.number;
        cell.code = value.dateOrTime ? dateOrTimeNumber : 0;
        break;
    case CellValue::Kind::Text:
        cell.text = keep(value.text);
        break;
    case CellValue::Kind::Boolean:
        cell.code = value.boolean ? 1 : 0;
        break;
    case CellValue::Kind::Error:
        cell.code = quint8(value.errorCode);
        break;
    case CellValue::Kind::Empty:
    case CellValue::Kind::Uncalculated:
        break;
    }
}

void Worksheet::add(int row, int column, const CellValue& value)
{
    store(push(row, column, value.kind), value);
}

void Worksheet::addText(int row, int column, QString text)
{
    Cell& c = push(row, column, CellValue::Kind::Text);
    c.text = keep(std::move(text));
}

quint32 Worksheet::keep(QString text)
{
    // Repeated cells and shared strings hand the same text over cell after cell: it is
    // kept once, so that they cost no more than numbers.
    if (!m_texts.empty() && m_texts.back().isSharedWith(text))
        return quint32(m_texts.size() - 1);
    m_texts.push_back(std::move(text));
    return quint32(m_texts.size() - 1);
}

void Worksheet::set(size_t index, CellValue value)
{
    store(m_cells[index], value);
}

CellValue Worksheet::value(const Cell& cell) const
{
    switch (cell.kind) {
    case CellValue::Kind::Number:
        return CellValue::fromNumber(cell.number, cell.code == dateOrTimeNumber);
    case CellValue::Kind::Text:
        return CellValue::fromText(text(cell).toString());
    case CellValue::Kind::Boolean:
        return CellValue::fromBoolean(cell.code != 0);
    case CellValue::Kind::Error:
        return CellValue::fromError(cell.code);
    case CellValue::Kind::Empty:
        break;
    case CellValue::Kind::Uncalculated: {
        CellValue v;
        v.kind = CellValue::Kind::Uncalculated;
        return v;
    }
    }
    return CellValue();
}

void Worksheet::finish()
{
    auto& cells = m_cells;
    // Writers store cells row by row; sort only what is out of order, and let a later
    // value for the same cell win.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].column == cells[i].column)
            cells[kept - 1] = cells[i];
        else
            cells[kept++] = cells[i];
    }
    cells.resize(kept);
    if (cells.capacity() > 2 * cells.size()) // a size hint that promised too much
        cells.shrink_to_fit();
    // Texts of overwritten cells stay behind: rare, and cheaper than compacting.
    m_lastRow = 1;
    m_lastColumn = 1;
    for (const auto& c : cells) {
        m_lastRow = std::max(m_lastRow, int(c.row));
        m_lastColumn = std::max(m_lastColumn, int(c.column));
    }
}

size_t Worksheet::find(int row, int column) const
{
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::pair(row, column),
                               [](const Cell& c, std::pair<int, int> key) {
                                   return c.row != key.first ? c.row < key.first : c.column < key.second;
                               });
    if (it == m_cells.end() || it->row != row || it->column != column)
        return m_cells.size();
    return size_t(it - m_cells.begin());
}

CellValue Worksheet::value(int row, int column) const
{
    const size_t index = find(row, column);
    return index < m_cells.size() ? value(m_cells[index]) : CellValue();
}

const Worksheet& Workbook::worksheet(int index) const
{
    if (index < 0 || index >= worksheetCount())
        throw Error(QStringLiteral("A pasta de trabalho não tem a planilha número %1").arg(index + 1));
    return m_worksheets[size_t(index)];
}

Worksheet& Workbook::worksheet(int index)
{
    return const_cast<Worksheet&>(std::as_const(*this).worksheet(index));
}

} // namespace varnel::sheet
