// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Utf8Stream.h"

#include <algorithm>

namespace varnel::report {

namespace {
// The longest UTF-8 form of one UTF-16 unit or pair.
constexpr std::size_t longestCharacter = 4;
} // namespace

// The capacity is raised to at least four bytes because putSlow() makes room once per character
// and then writes up to four bytes unchecked; with a capacity of 1, even an empty buffer could not
// hold "é".
Utf8Stream::Utf8Stream(Sink sink, std::size_t capacity)
    : m_sink(std::move(sink)), m_buffer(new char[std::max(capacity, longestCharacter)])
{
    m_next = m_buffer.get();
    m_end = m_next + std::max(capacity, longestCharacter);
}

Utf8Stream::~Utf8Stream() = default;

void Utf8Stream::handOn()
{
    const std::size_t size = std::size_t(m_next - m_buffer.get());
    if (size == 0)
        return;
    // The cursor goes back only after the sink returns, so a sink that throws leaves the bytes and
    // the cursor as they were.
    m_sink(m_buffer.get(), size);
    m_next = m_buffer.get();
}

void Utf8Stream::flush()
{
    handOn();
}

void Utf8Stream::putSlow(const char16_t* p, const char16_t* end)
{
    while (p != end) {
        // Room for the longest form is made before the unit is read, so no character is split
        // between two buffers; up to three bytes at the end may stay unused.
        if (std::size_t(m_end - m_next) < longestCharacter)
            handOn();
        const char32_t c = *p++;
        if (c < 0x80) {
            *m_next++ = char(c);
        } else if (c < 0x800) {
            *m_next++ = char(0xc0 | (c >> 6));
            *m_next++ = char(0x80 | (c & 0x3f));
        } else if (c < 0xd800 || c > 0xdfff) {
            *m_next++ = char(0xe0 | (c >> 12));
            *m_next++ = char(0x80 | ((c >> 6) & 0x3f));
            *m_next++ = char(0x80 | (c & 0x3f));
        } else if (c < 0xdc00 && p != end && *p >= 0xdc00 && *p <= 0xdfff) {
            // Each surrogate gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written as F0 9F 98 80.
            const char32_t code = 0x10000 + ((c - 0xd800) << 10) + (char32_t(*p++) - 0xdc00);
            *m_next++ = char(0xf0 | (code >> 18));
            *m_next++ = char(0x80 | ((code >> 12) & 0x3f));
            *m_next++ = char(0x80 | ((code >> 6) & 0x3f));
            *m_next++ = char(0x80 | (code & 0x3f));
        } else {
            *m_next++ = '?'; // a surrogate without its partner, as Qt writes it
        }
    }
}

void Utf8Stream::putSlow(const char* p, const char* end)
{
    while (p != end) {
        if (std::size_t(m_end - m_next) < longestCharacter)
            handOn();
        // Where char is signed, 0xE9 would be negative and pass for ASCII; as unsigned it becomes
        // C3 A9.
        const auto c = static_cast<unsigned char>(*p++);
        if (c < 0x80) {
            *m_next++ = char(c);
        } else {
            *m_next++ = char(0xc0 | (c >> 6));
            *m_next++ = char(0x80 | (c & 0x3f));
        }
    }
}

} // namespace varnel::report
