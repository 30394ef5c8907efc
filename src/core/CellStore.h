// SPDX-License-Identifier: GPL-3.0-or-later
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
            if (std::size_t(col) < cells.capacity) {
                const Slot& slot = m_slots.at(runOf(cells))[col];
                const char16_t last = slot.chars[Slot::inlineCapacity - 1];
                if (last >= Slot::firstCharacter)
                    return QStringView(slot.chars, qsizetype(Slot::inlineCapacity));
                if (last != Slot::elsewhere)
                    return QStringView(slot.chars, qsizetype(last));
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
        if (std::size_t(row) < m_rows.size() && Slot::fits(text)) {
            Row& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.capacity) {
                Slot& slot = m_slots.at(runOf(cells))[col];
                if (!slot.isElsewhere()) {
                    slot.put(text);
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
        // `count` elements of `run` are no longer used. A block none of whose elements are
        // used any more goes back at once: rows that grow as the estimation fills them
        // leave whole blocks behind, in order.
        void drop(Run run, std::size_t count);
        std::size_t used() const { return m_used; }

    private:
        void release(std::size_t block);

        std::vector<std::vector<T, LargeAllocator<T>>> m_blocks;
        std::vector<std::size_t> m_live; // per block, the elements still in use
        std::size_t m_used = 0;
    };

    // 16 bytes: the text itself when it is short, else where it is stored. The last
    // character position tells which: below 8, the length of a text of up to 7 characters
    // before it; `elsewhere`, a text in the character pool; any other value, the last
    // character of a text of 8 (most of the estimation's figures, "-39.9996"). A text of 8
    // whose last character is below firstCharacter goes to the pool.
    struct Slot
    {
        static constexpr std::size_t inlineCapacity = 8;
        static constexpr char16_t elsewhere = 0x0f;
        static constexpr char16_t firstCharacter = 0x10;
        struct Stored
        {
            Pool<char16_t>::Run text;
            quint32 length;
        };
        static_assert(sizeof(Stored) <= sizeof(char16_t) * (inlineCapacity - 1));

        static bool fits(QStringView text)
        {
            return std::size_t(text.size()) < inlineCapacity ||
                   (std::size_t(text.size()) == inlineCapacity &&
                    text[inlineCapacity - 1].unicode() >= firstCharacter);
        }
        bool isElsewhere() const { return chars[inlineCapacity - 1] == elsewhere; }
        bool isEmpty() const { return chars[inlineCapacity - 1] == 0; }
        Stored stored() const
        {
            Stored where;
            std::memcpy(&where, chars, sizeof where);
            return where;
        }
        void store(Stored where)
        {
            std::memcpy(chars, &where, sizeof where);
            chars[inlineCapacity - 1] = elsewhere;
        }
        // A text that fits. Forwards, and the length last: right also when `text` is a
        // part of this very slot, the only one that can overlap it.
        void put(QStringView text)
        {
            const auto length = std::size_t(text.size());
            const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
            for (std::size_t i = 0; i < length; ++i)
                chars[i] = from[i];
            if (length < inlineCapacity)
                chars[inlineCapacity - 1] = char16_t(length);
        }

        char16_t chars[inlineCapacity] = {};
    };
    static_assert(sizeof(Slot) == 16);
    // 8 bytes, as a sheet has a million rows: where its run of slots starts, and how many
    // it has. The slots past the last text written are empty ones.
    struct Row
    {
        quint32 run = 0; // the run's block and start, see runOf()
        quint32 capacity = 0;
    };
    static_assert(sizeof(Row) == 8);
    // A slot block holds at most 2^18 slots (4 MB), but for one that holds a single longer
    // run from its start: the start fits in 18 bits, the block in the 14 above them.
    static constexpr unsigned runStartBits = 18;
    static Pool<Slot>::Run runOf(const Row& row)
    {
        return {row.run >> runStartBits, row.run & ((quint32(1) << runStartBits) - 1)};
    }
    static quint32 packedRun(Pool<Slot>::Run run); // throws past 2^14 blocks
    // The columns up to the last text of `row`, counting no further than `limit`.
    std::size_t usedColumns(const Row& row, std::size_t limit) const;

    void writeCell(int col, int row, QStringView text);
    Slot& slotFor(int col, int row);
    void repack();

    // Rows grow on demand to hold the last non-empty text written: the estimation touches 13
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
