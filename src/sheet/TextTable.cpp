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
    char16_t* const text = m_blocks.back().characters + m_used;
    char16_t any = 0;
    for (std::size_t i = 0; i < length; ++i)
        any |= text[i];
    if (any < 0x100) {
        // Narrowed where it stands: byte i lies at or before the unit it comes from, which
        // has been read by then.
        auto* const bytes = reinterpret_cast<unsigned char*>(text);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(text[i]);
    }
    keep(length, any < 0x100);
}

void TextTable::add(QStringView text)
{
    const auto length = std::size_t(text.size());
    const char16_t* const from = text.utf16();
    char16_t* const room = prepare(length);
    // Most texts are Latin-1: taken as bytes in one pass, and again as they are if not.
    auto* const bytes = reinterpret_cast<unsigned char*>(room);
    char16_t any = 0;
    for (std::size_t i = 0; i < length; ++i) {
        any |= from[i];
        bytes[i] = static_cast<unsigned char>(from[i]);
    }
    if (any >= 0x100)
        std::copy(from, from + length, room);
    keep(length, any < 0x100);
}

void TextTable::keep(std::size_t length, bool isNarrow)
{
    if (length > lengthMask)
        throw std::length_error("text table");
    m_texts.push_back({quint32(m_blocks.size() - 1), quint32(m_used), quint32(length) | (isNarrow ? narrow : 0)});
    m_used += isNarrow ? (length + 1) / 2 : length;
}

} // namespace varnel::sheet
