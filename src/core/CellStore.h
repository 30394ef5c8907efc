#pragma once

#include "core/LargeAllocator.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <vector>

namespace varnel {

// The text cells of the estimates grid, addressed by (column, row) from 0.
// Any cell may be written, also beyond the counts; cells keep their text when the
// counts shrink; a cell never written reads as empty text. Counts are never below 1.
//
// A full sheet holds millions of short texts, so neither a text nor a row gets a heap block
// of its own: cell slots and characters are packed into a few large blocks, and a text of
// up to 7 characters (most numbers) lives in its slot.
class CellStore
{
public:
    // The view stays valid until the store next changes. Inline: the estimation reads 16
    // cells per row and pass.
    QStringView cell(int col, int row) const
    {
        // Negative addresses wrap to huge sizes and read as empty too.
        if (std::size_t(row) < m_rows.size()) {
            const Row& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.size) {
                const Slot& slot = m_slots.at(cells.run)[col];
                if (slot.tag != Slot::elsewhere)
                    return QStringView(slot.chars, slot.tag);
                const Slot::Stored stored = slot.stored();
                return QStringView(m_characters.at(stored.text), qsizetype(stored.length));
            }
        }
        return {};
    }
    // `text` may be a view of this store's own cells.
    void setCell(int col, int row, QStringView text)
    {
        // Inline, the case an import repeats millions of times: a short text into a row
        // that has room, over a short text or none.
        if (std::size_t(row) < m_rows.size() && text.size() <= qsizetype(Slot::inlineCapacity)) {
            Row& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.capacity && (!text.isEmpty() || std::size_t(col) < cells.size)) {
                Slot& slot = m_slots.at(cells.run)[col];
                if (slot.tag != Slot::elsewhere) {
                    // Forwards: right also when `text` is this very cell, the only one that
                    // can overlap it.
                    for (qsizetype i = 0; i < text.size(); ++i)
                        slot.chars[i] = text[i].unicode();
                    slot.tag = quint16(text.size());
                    cells.size = std::max(cells.size, quint32(col) + 1);
                    return;
                }
            }
        }
        writeCell(col, row, text);
    }
    // Writes empty text into cells [fromCol, toCol) of `row`, at the cost of the cells the
    // row holds, not of the range: a range far to the right of the row's last text is
    // already empty.
    void clearCells(int row, int fromCol, int toCol);
    // Room for rows 0 to count - 1 ahead of filling them, which then costs no regrowing.
    void reserveRows(int count);

    int colCount() const { return m_colCount; }
    int rowCount() const { return m_rowCount; }
    void setColCount(int count);
    void setRowCount(int count);

private:
    // Blocks of T handed out in runs by a moving end. A block never grows past the capacity
    // it was made with, so what it holds never moves: a view of one cell's text stays valid
    // while it is copied into another. Runs are not given back one by one; the owner counts
    // what it drops and repacks everything at once.
    template <typename T> class Pool
    {
    public:
        struct Run
        {
            quint32 block = 0;
            quint32 start = 0;
        };
        T* at(Run run) { return m_blocks[run.block].data() + run.start; }
        const T* at(Run run) const { return m_blocks[run.block].data() + run.start; }
        // `count` elements: the first `copied` from `from`, then value-initialised ones.
        Run add(const T* from, std::size_t copied, std::size_t count);
        std::size_t used() const { return m_used; }

    private:
        std::vector<std::vector<T, LargeAllocator<T>>> m_blocks;
        std::size_t m_used = 0;
    };

    // 16 bytes: the text itself when it is short, else where it is stored.
    struct Slot
    {
        static constexpr quint16 elsewhere = 0xffff;
        static constexpr std::size_t inlineCapacity = 7;
        struct Stored
        {
            Pool<char16_t>::Run text;
            quint32 length;
        };
        static_assert(sizeof(Stored) <= sizeof(char16_t) * inlineCapacity);

        Stored stored() const
        {
            Stored where;
            std::memcpy(&where, chars, sizeof where);
            return where;
        }
        void store(Stored where)
        {
            std::memcpy(chars, &where, sizeof where);
            tag = elsewhere;
        }

        char16_t chars[inlineCapacity] = {};
        quint16 tag = 0; // the length of the text in `chars`, or `elsewhere`
    };
    static_assert(sizeof(Slot) == 16);
    struct Row
    {
        Pool<Slot>::Run run;
        quint32 size = 0;
        quint32 capacity = 0;
    };

    void writeCell(int col, int row, QStringView text);
    Slot& slotFor(int col, int row);
    void repack();

    // Rows grow on demand to the last non-empty text written: the estimation touches 13
    // cells of a row at a time, and empty texts cost nothing where nothing was.
    std::vector<Row, LargeAllocator<Row>> m_rows;
    Pool<Slot> m_slots;
    Pool<char16_t> m_characters;
    // Left behind in the pools by overwritten texts and by rows that moved to grow.
    std::size_t m_droppedSlots = 0;
    std::size_t m_droppedCharacters = 0;
    int m_colCount = 1;
    int m_rowCount = 1;
};

} // namespace varnel
