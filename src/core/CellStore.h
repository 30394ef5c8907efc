// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellText.h"
#include "core/LargeAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <QString>
#include <QStringView>
#include <type_traits>
#include <vector>

namespace varnel {

// The text cells of the estimates grid, addressed by (column, row) from 0.
// Any cell may be written, also beyond the counts; cells keep their text when the
// counts shrink; a cell never written reads as empty text. Counts are never below 1.
//
// A full sheet holds millions of short texts, so neither a text nor a row gets a heap block
// of its own: cell slots and characters are packed into a few large blocks, and a text of
// up to 8 Latin-1 characters (the numbers, nearly every figure) lives in its 8-byte slot.
// Texts are kept in Latin-1 whenever every character allows it, else in UTF-16.
class CellStore
{
public:
    // The view stays valid until the store next changes. Inline: the estimation reads 16
    // cells per row and pass.
    CellText cell(int col, int row) const
    {
        // Negative addresses wrap to huge sizes and read as empty too.
        if (std::size_t(row) < m_rows.size()) {
            const Row& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.capacity) {
                const Slot& slot = m_slots.at(runOf(cells))[col];
                const unsigned char last = slot.chars[Slot::inlineCapacity - 1];
                if (last >= Slot::firstCharacter)
                    return QLatin1StringView(slot.text(), qsizetype(Slot::inlineCapacity));
                if (last != Slot::elsewhere)
                    return QLatin1StringView(slot.text(), qsizetype(last));
                return storedText(slot.stored());
            }
        }
        return {};
    }
    // `text` may be a view of this store's own cells.
    void setCell(int col, int row, QLatin1StringView text)
    {
        // Inline, the case an import repeats millions of times: a short text into a row
        // that has room, over a short text or none.
        if (Slot* slot = inlineSlot(col, row); slot && slot->put(text.data(), std::size_t(text.size())))
            return;
        writeCell(col, row, text);
    }
    void setCell(int col, int row, QStringView text)
    {
        if (Slot* slot = inlineSlot(col, row); slot && slot->put(text.utf16(), std::size_t(text.size())))
            return;
        writeCell(col, row, text);
    }
    void setCell(int col, int row, CellText text)
    {
        text.visit([&](auto view) { setCell(col, row, view); });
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
    // Where a run of a pool's elements starts.
    struct Run
    {
        quint32 block = 0;
        quint32 start = 0;
    };
    // Blocks of T handed out in runs by a moving end. A block never grows past the capacity
    // it was made with, so what it holds never moves: a view of one cell's text stays valid
    // while it is copied into another. Runs are not given back one by one; the owner counts
    // what it drops and repacks everything at once.
    template <typename T> class Pool
    {
    public:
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

    // Where a text that is not in its slot lies: which pool, block and start, and its
    // length. A length of `longText` or more is written in the pool ahead of the text.
    struct Stored
    {
        static constexpr quint32 longText = (quint32(1) << 17) - 1;
        bool wide = false; // in the UTF-16 pool, else in the Latin-1 one
        Run run;
        quint32 length = 0; // below longText
    };
    // 8 bytes: a Latin-1 text itself when it is short, else where it is stored. The last
    // byte tells which: below 8, the length of a text of up to 7 characters before it;
    // `elsewhere`, a text stored in a pool; any other value, the last character of a text
    // of 8 (most of the estimation's figures, "-39.9996"). A text of 8 whose last character
    // is below firstCharacter goes to a pool, as does any text with a character past Latin-1.
    struct Slot
    {
        static constexpr std::size_t inlineCapacity = 8;
        static constexpr unsigned char elsewhere = 0x0f;
        static constexpr unsigned char firstCharacter = 0x10;

        const char* text() const { return reinterpret_cast<const char*>(chars); }
        bool isElsewhere() const { return chars[inlineCapacity - 1] == elsewhere; }
        bool isEmpty() const { return chars[inlineCapacity - 1] == 0; }
        // The place packed into the first seven bytes: start (22 bits), block (16), length
        // (17), whether wide (1).
        Stored stored() const
        {
            std::uint64_t bits = 0;
            std::memcpy(&bits, chars, inlineCapacity - 1);
            return {bool(bits >> 55),
                    {quint32((bits >> 22) & 0xffff), quint32(bits & 0x3fffff)},
                    quint32((bits >> 38) & 0x1ffff)};
        }
        void store(Stored where)
        {
            // Blocks of at most 4 MB keep a start below 2^22; past 2^16 blocks, give up.
            if (where.run.block >= quint32(1) << 16 || where.run.start >= quint32(1) << 22)
                throw std::length_error("too many cell store blocks");
            const std::uint64_t bits = std::uint64_t(where.run.start) | std::uint64_t(where.run.block) << 22 |
                                       std::uint64_t(where.length) << 38 | std::uint64_t(where.wide) << 55;
            std::memcpy(chars, &bits, inlineCapacity - 1);
            chars[inlineCapacity - 1] = elsewhere;
        }
        // The text, when it fits; false, with the slot as it was, when not. A Latin-1 text
        // is copied forwards, and the length last: right also when `text` is a part of this
        // very slot, the only one that can overlap it. A UTF-16 one is narrowed on the way.
        bool put(const char* text, std::size_t length)
        {
            if (length > inlineCapacity ||
                (length == inlineCapacity && static_cast<unsigned char>(text[length - 1]) < firstCharacter))
                return false;
            for (std::size_t i = 0; i < length; ++i)
                chars[i] = static_cast<unsigned char>(text[i]);
            if (length < inlineCapacity)
                chars[inlineCapacity - 1] = static_cast<unsigned char>(length);
            return true;
        }
        bool put(const char16_t* text, std::size_t length)
        {
            if (length > inlineCapacity)
                return false;
            unsigned char narrow[inlineCapacity];
            char16_t any = 0;
            for (std::size_t i = 0; i < length; ++i) {
                any |= text[i];
                narrow[i] = static_cast<unsigned char>(text[i]);
            }
            if (any >= 0x100 || (length == inlineCapacity && narrow[length - 1] < firstCharacter))
                return false;
            std::memcpy(chars, narrow, length);
            if (length < inlineCapacity)
                chars[inlineCapacity - 1] = static_cast<unsigned char>(length);
            return true;
        }

        unsigned char chars[inlineCapacity] = {};
    };
    static_assert(sizeof(Slot) == 8);
    // 8 bytes, as a sheet has a million rows: where its run of slots starts, and how many
    // it has. The slots past the last text written are empty ones.
    struct Row
    {
        quint32 run = 0; // the run's block and start, see runOf()
        quint32 capacity = 0;
    };
    static_assert(sizeof(Row) == 8);
    // A slot block holds at most 2^19 slots (4 MB), but for one that holds a single longer
    // run from its start: the start fits in 19 bits, the block in the 13 above them.
    static constexpr unsigned runStartBits = 19;
    static Run runOf(const Row& row)
    {
        return {row.run >> runStartBits, row.run & ((quint32(1) << runStartBits) - 1)};
    }
    static quint32 packedRun(Run run); // throws past 2^13 blocks
    // The columns up to the last text of `row`, counting no further than `limit`.
    std::size_t usedColumns(const Row& row, std::size_t limit) const;

    // The slot of a cell whose row has room for it and that holds no stored text, or null.
    Slot* inlineSlot(int col, int row)
    {
        if (std::size_t(row) < m_rows.size()) {
            Row& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.capacity) {
                Slot& slot = m_slots.at(runOf(cells))[col];
                if (!slot.isElsewhere())
                    return &slot;
            }
        }
        return nullptr;
    }
    CellText storedText(Stored where) const;
    template <typename Char> Stored storeText(const Char* text, std::size_t length, bool wide);
    std::size_t storedUnits(Stored where) const; // what `where` takes in its pool
    void dropStored(Stored where);
    template <typename View> void writeCell(int col, int row, View text);
    Slot& slotFor(int col, int row);
    void repack();

    // Rows grow on demand to hold the last non-empty text written: the estimation touches 13
    // cells of a row at a time, and empty texts cost nothing where nothing was.
    std::vector<Row, LargeAllocator<Row>> m_rows;
    Pool<Slot> m_slots;
    Pool<char> m_latin1;
    Pool<char16_t> m_utf16;
    // Left behind in the pools by overwritten texts and by rows that moved to grow.
    std::size_t m_droppedSlots = 0;
    std::size_t m_droppedCharacters = 0; // in both character pools
    int m_colCount = 1;
    int m_rowCount = 1;
};

} // namespace varnel
