// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/TextTable.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace varnel::sheet {

namespace {

// Blocks double from a page's worth up to 4 MB, where they are mapped on their own, so a
// table of a few texts stays small and one of millions needs few blocks.
constexpr std::size_t firstBlock = 2048;
constexpr std::size_t largestBlock = std::size_t(2) << 20;

} // namespace

TextTable::~TextTable()
{
    for (const Block& block : m_blocks)
        LargeAllocator<char16_t>().deallocate(block.characters, block.capacity);
}

char16_t* TextTable::prepare(std::size_t capacity)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_used < capacity) {
        if (m_blocks.size() >= std::numeric_limits<quint32>::max() ||
            capacity > std::numeric_limits<quint32>::max())
            throw std::length_error("text table");
        const std::size_t grown =
            m_blocks.empty() ? firstBlock : std::min(2 * m_blocks.back().capacity, largestBlock);
        const std::size_t size = std::max(grown, capacity);
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.push_back({LargeAllocator<char16_t>().allocate(size), size});
        m_used = 0;
    }
    return m_blocks.back().characters + m_used;
}

void TextTable::reserve(std::size_t count, std::size_t characters)
{
    m_texts.reserve(count);
    if (m_blocks.empty() && characters > firstBlock) {
        if (characters > std::numeric_limits<quint32>::max())
            throw std::length_error("text table");
        m_blocks.push_back({LargeAllocator<char16_t>().allocate(characters), characters});
    }
}

void TextTable::commit(std::size_t length)
{
    m_texts.push_back({quint32(m_blocks.size() - 1), quint32(m_used), quint32(length)});
    m_used += length;
}

} // namespace varnel::sheet
