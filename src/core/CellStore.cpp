// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CellStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace varnel {

namespace {

// The first block is small, for the many stores that hold a handful of cells; then each
// block doubles up to 4 MB, from where the large allocator asks for huge pages.
constexpr std::size_t firstBlockBytes = 4096;
constexpr std::size_t largestBlockBytes = std::size_t(4) << 20;

} // namespace

template <typename T>
CellStore::Run CellStore::Pool<T>::add(const T* from, std::size_t copied, std::size_t count)
{
    if (count > std::numeric_limits<quint32>::max())
        throw std::length_error("cell store run too long");
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < count) {
        if (m_blocks.size() >= std::numeric_limits<quint32>::max())
            throw std::length_error("too many cell store blocks");
        const std::size_t previous = m_blocks.empty() ? firstBlockBytes / 2 : m_blocks.back().capacity() * sizeof(T);
        std::vector<T, LargeAllocator<T>> block;
        block.reserve(std::max(std::min(2 * previous, largestBlockBytes) / sizeof(T), count));
        m_blocks.push_back(std::move(block));
        m_live.push_back(0);
        // The block before may have emptied while it was the one being filled. Not yet
        // given back: `from` may lie in it.
    }
    auto& block = m_blocks.back();
    const Run run{quint32(m_blocks.size() - 1), quint32(block.size())};
    // Within the capacity: no reallocation, so `from` stays valid while it is copied.
    block.insert(block.end(), from, from + copied);
    block.resize(block.size() + (count - copied));
    m_live.back() += count;
    m_used += count;
    if (m_blocks.size() >= 2 && m_live[m_blocks.size() - 2] == 0)
        release(m_blocks.size() - 2);
    return run;
}

template <typename T> void CellStore::Pool<T>::drop(Run run, std::size_t count)
{
    std::size_t& live = m_live[run.block];
    live -= count;
    // The last block is the one runs are added to: it stays.
    if (live == 0 && run.block + 1 != m_blocks.size())
        release(run.block);
}

template <typename T> void CellStore::Pool<T>::release(std::size_t block)
{
    if (m_blocks[block].capacity() != 0)
        std::vector<T, LargeAllocator<T>>().swap(m_blocks[block]);
}

quint32 CellStore::packedRun(Run run)
{
    static_assert(largestBlockBytes / sizeof(Slot) == std::size_t(1) << runStartBits);
    static_assert(largestBlockBytes <= std::size_t(1) << 22, "a stored text's start has 22 bits");
    if (run.block >= quint32(1) << (32 - runStartBits))
        throw std::length_error("too many cell store blocks");
    return run.block << runStartBits | run.start;
}

std::size_t CellStore::usedColumns(const Row& row, std::size_t limit) const
{
    const Slot* cells = row.capacity != 0 ? m_slots.at(runOf(row)) : nullptr;
    for (std::size_t used = std::min(std::size_t(row.capacity), limit); used > 0; --used)
        if (!cells[used - 1].isEmpty())
            return used;
    return 0;
}

CellStore::Slot& CellStore::slotFor(int col, int row)
{
    if (std::size_t(row) >= m_rows.size())
        m_rows.resize(std::size_t(row) + 1);
    Row& cells = m_rows[std::size_t(row)];
    if (std::size_t(col) >= cells.capacity) {
        // Room for all the grid's columns at once, or for as many as the row above holds
        // (rows are mostly alike): an import fills the first ones, the estimation then adds
        // the rest. Only up to a few dozen columns: a grid made wide by one value far to the
        // right must not give every row room up to it.
        constexpr std::size_t guessedColumns = 32;
        const std::size_t above = row > 0 ? usedColumns(m_rows[std::size_t(row) - 1], guessedColumns) : 0;
        const std::size_t guess = std::min(std::max(std::size_t(m_colCount), above), guessedColumns);
        const std::size_t capacity =
            std::max({std::size_t(col) + 1, guess, 2 * std::size_t(cells.capacity)});
        if (capacity > std::numeric_limits<quint32>::max())
            throw std::length_error("cell store row too long");
        const Slot* old = cells.capacity != 0 ? m_slots.at(runOf(cells)) : nullptr;
        const quint32 run = packedRun(m_slots.add(old, cells.capacity, capacity));
        if (cells.capacity != 0)
            m_slots.drop(runOf(cells), cells.capacity);
        m_droppedSlots += cells.capacity;
        cells.run = run;
        cells.capacity = quint32(capacity);
    }
    return m_slots.at(runOf(cells))[col];
}

CellText CellStore::storedText(Stored where) const
{
    if (where.wide) {
        const char16_t* text = m_utf16.at(where.run);
        if (where.length != Stored::longText)
            return QStringView(text, qsizetype(where.length));
        quint32 length;
        std::memcpy(&length, text, sizeof length);
        return QStringView(text + sizeof length / sizeof(char16_t), qsizetype(length));
    }
    const char* text = m_latin1.at(where.run);
    if (where.length != Stored::longText)
        return QLatin1StringView(text, qsizetype(where.length));
    quint32 length;
    std::memcpy(&length, text, sizeof length);
    return QLatin1StringView(text + sizeof length, qsizetype(length));
}

std::size_t CellStore::storedUnits(Stored where) const
{
    if (where.length != Stored::longText)
        return where.length;
    const std::size_t prefixUnits = where.wide ? sizeof(quint32) / sizeof(char16_t) : sizeof(quint32);
    return prefixUnits + std::size_t(storedText(where).size());
}

template <typename Char>
CellStore::Stored CellStore::storeText(const Char* text, std::size_t length, bool wide)
{
    if (length > std::numeric_limits<quint32>::max())
        throw std::length_error("cell text too long");
    const auto into = [&](auto& pool) {
        using Unit = std::remove_reference_t<decltype(*pool.at(Run{}))>;
        const bool prefixed = length >= Stored::longText;
        const std::size_t prefixUnits = prefixed ? sizeof(quint32) / sizeof(Unit) : 0;
        // Room first, then the copy: `text` may lie in this pool, whose blocks never move.
        const Run run = pool.add(nullptr, 0, prefixUnits + length);
        Unit* out = pool.at(run);
        if (prefixed) {
            const auto stored = quint32(length);
            std::memcpy(out, &stored, sizeof stored);
        }
        for (std::size_t i = 0; i < length; ++i)
            out[prefixUnits + i] = Unit(text[i]);
        return Stored{wide, run, prefixed ? Stored::longText : quint32(length)};
    };
    return wide ? into(m_utf16) : into(m_latin1);
}

void CellStore::dropStored(Stored where)
{
    const std::size_t units = storedUnits(where);
    m_droppedCharacters += units;
    if (where.wide)
        m_utf16.drop(where.run, units);
    else
        m_latin1.drop(where.run, units);
}

template <typename View> void CellStore::writeCell(int col, int row, View text)
{
    if (row < 0 || col < 0)
        return; // no such cell: like the grid, ignore addresses before the first one
    if (text.isEmpty() &&
        (std::size_t(row) >= m_rows.size() || std::size_t(col) >= m_rows[std::size_t(row)].capacity))
        return; // a cell never written reads as empty already: the store grows with the texts only
    using Char = std::remove_cv_t<std::remove_pointer_t<decltype(text.data())>>;
    const auto* characters =
        reinterpret_cast<const std::conditional_t<sizeof(Char) == 1, char, char16_t>*>(text.data());
    const auto length = std::size_t(text.size());
    // A short text may be in a slot of the row that is about to move to grow, whose block
    // may then go: it is taken aside first.
    std::conditional_t<sizeof(Char) == 1, char, char16_t> aside[Slot::inlineCapacity];
    if (length <= Slot::inlineCapacity) {
        std::copy(characters, characters + length, aside);
        characters = aside;
    }
    Slot& slot = slotFor(col, row);
    const bool wasElsewhere = slot.isElsewhere();
    const Stored old = wasElsewhere ? slot.stored() : Stored{};
    if (slot.put(characters, length)) {
        if (wasElsewhere)
            dropStored(old);
    } else {
        bool wide = false;
        if constexpr (sizeof(Char) > 1) {
            char16_t any = 0;
            for (std::size_t i = 0; i < length; ++i)
                any |= characters[i];
            wide = any >= 0x100;
        }
        if (wasElsewhere && old.wide == wide && old.length != Stored::longText && length <= old.length) {
            // The same or a shorter text in the same form, as the estimation and editing
            // mostly write: in place (moved, since `text` may be this very cell).
            // Forwards: where `text` overlaps, it starts at or after the old text.
            const auto reuse = [&](auto& pool) {
                auto* at = pool.at(old.run);
                for (std::size_t i = 0; i < length; ++i)
                    at[i] = std::remove_pointer_t<decltype(at)>(characters[i]);
                pool.drop(old.run, old.length - length);
            };
            if (wide)
                reuse(m_utf16);
            else
                reuse(m_latin1);
            m_droppedCharacters += old.length - length;
            slot.store({wide, old.run, quint32(length)});
        } else {
            slot.store(storeText(characters, length, wide));
            if (wasElsewhere)
                dropStored(old);
        }
    }
    // What overwritten texts and moved rows left behind is given back once it outweighs
    // what is in use.
    if ((m_droppedCharacters > largestBlockBytes &&
         2 * m_droppedCharacters > m_latin1.used() + m_utf16.used()) ||
        (m_droppedSlots * sizeof(Slot) > largestBlockBytes && 2 * m_droppedSlots > m_slots.used()))
        repack();
}

template void CellStore::writeCell(int, int, QLatin1StringView);
template void CellStore::writeCell(int, int, QStringView);

void CellStore::repack()
{
    Pool<Slot> packedSlots;
    Pool<char> latin1;
    Pool<char16_t> utf16;
    for (Row& cells : m_rows) {
        if (cells.capacity == 0)
            continue;
        Slot* old = m_slots.at(runOf(cells));
        for (quint32 col = 0; col < cells.capacity; ++col) {
            if (old[col].isElsewhere()) {
                Stored stored = old[col].stored();
                const std::size_t units = storedUnits(stored);
                stored.run = stored.wide ? utf16.add(m_utf16.at(stored.run), units, units)
                                         : latin1.add(m_latin1.at(stored.run), units, units);
                old[col].store(stored);
            }
        }
        cells.run = packedRun(packedSlots.add(old, cells.capacity, cells.capacity));
    }
    m_slots = std::move(packedSlots);
    m_latin1 = std::move(latin1);
    m_utf16 = std::move(utf16);
    m_droppedSlots = 0;
    m_droppedCharacters = 0;
}

void CellStore::clearCells(int row, int fromCol, int toCol)
{
    if (row < 0 || std::size_t(row) >= m_rows.size())
        return;
    const int end =
        int(std::min<std::size_t>(std::size_t(std::max(toCol, 0)), m_rows[std::size_t(row)].capacity));
    for (int col = std::max(fromCol, 0); col < end; ++col)
        if (!m_slots.at(runOf(m_rows[std::size_t(row)]))[col].isEmpty())
            setCell(col, row, QLatin1StringView());
}

void CellStore::reserveRows(int count)
{
    if (count > 0)
        m_rows.reserve(std::size_t(count));
}

void CellStore::setColCount(int count)
{
    m_colCount = std::max(count, 1);
}

void CellStore::setRowCount(int count)
{
    m_rowCount = std::max(count, 1);
}

} // namespace varnel
