// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellText.h"
#include "core/LargeAllocator.h"

#include <cstddef>
#include <QStringView>
#include <vector>

namespace varnel::sheet {

// Texts addressed by their index, as a workbook's shared strings are. A table of a million
// names would cost a heap block and a reference each as QStrings; here the characters sit
// back to back in a few large blocks, and a text costs its characters and 12 bytes. A text
// whose characters are all Latin-1, as nearly every name is, is kept at a byte a character.
class TextTable
{
public:
    TextTable() = default;
    ~TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    std::size_t size() const { return m_texts.size(); }
    CellText operator[](std::size_t index) const
    {
        const Text& text = m_texts[index];
        const char16_t* const at = m_blocks[text.block].characters + text.start;
        const auto length = qsizetype(text.length & lengthMask);
        if (text.length & narrow)
            return QLatin1StringView(reinterpret_cast<const char*>(at), length);
        return QStringView(at, length);
    }

    // Room for `count` texts and `characters` characters in all, taken at once: a large
    // table then fills one mapping backed by huge pages rather than growing by copies.
    // What is reserved and never written costs address space only.
    void reserve(std::size_t count, std::size_t characters = 0);
    // Room for a text of up to `capacity` characters at the end of the table, to be written
    // and then kept by commit() with its real length, in Latin-1 where it allows; what is
    // not committed is reused.
    char16_t* prepare(std::size_t capacity);
    void commit(std::size_t length);
    // A text copied in whole, narrowed on the way where it allows.
    void add(QStringView text);

private:
    void keep(std::size_t length, bool isNarrow);

    struct Block
    {
        char16_t* characters;
        std::size_t capacity;
    };
    struct Text
    {
        quint32 block;
        quint32 start;  // in UTF-16 units, for either form
        quint32 length; // characters, and `narrow` for a text kept in Latin-1
    };
    static constexpr quint32 narrow = quint32(1) << 31;
    static constexpr quint32 lengthMask = narrow - 1;

    std::vector<Block> m_blocks;
    std::vector<Text, LargeAllocator<Text>> m_texts;
    std::size_t m_used = 0; // characters in the last block
};

} // namespace varnel::sheet
