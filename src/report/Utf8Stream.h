// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

namespace varnel::report {

// Text written as UTF-8 into a buffer of fixed size that is handed on whenever it fills, so
// that a grid of millions of cells goes out without a copy of the whole text in either
// encoding. The bytes are those QString::toUtf8 gives: a surrogate without its partner
// becomes "?".
class Utf8Stream
{
public:
    // Gets every full buffer, and the rest at flush(); it may throw, and then the stream
    // keeps what it had not handed on.
    using Sink = std::function<void(const char* bytes, std::size_t size)>;

    explicit Utf8Stream(Sink sink, std::size_t capacity = std::size_t(1) << 16);
    Utf8Stream(const Utf8Stream&) = delete;
    Utf8Stream& operator=(const Utf8Stream&) = delete;
    // Nothing is handed on here: call flush() where a failure can be reported.
    ~Utf8Stream();

    void put(QStringView text)
    {
        const char16_t* p = text.utf16();
        const char16_t* const end = p + text.size();
        // Most texts are ASCII and fit: one byte a character, no checks per character
        // beyond the one that ends the run.
        if (std::size_t(end - p) <= std::size_t(m_end - m_next)) {
            // A local cursor: the bytes written could alias m_next, which would otherwise be
            // stored and loaded again for every one.
            char* next = m_next;
            while (p != end && *p < 0x80)
                *next++ = char(*p++);
            m_next = next;
            if (p == end)
                return;
        }
        putSlow(p, end);
    }
    void put(QLatin1StringView text)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        if (std::size_t(end - p) <= std::size_t(m_end - m_next)) {
            char* next = m_next; // as above
            while (p != end && static_cast<unsigned char>(*p) < 0x80)
                *next++ = *p++;
            m_next = next;
            if (p == end)
                return;
        }
        putSlow(p, end);
    }
    // The leading characters of [p, end) (UTF-16 or Latin-1) that are ASCII and `plain`, as
    // far as the buffer holds them; gives where it stopped. For writers whose fields are
    // plain text but for a few characters they escape: one pass over the common field.
    template <typename Char, typename Plain>
    const Char* putPlainAscii(const Char* p, const Char* end, Plain plain)
    {
        const Char* const last = p + std::min(std::size_t(end - p), std::size_t(m_end - m_next));
        char* next = m_next; // as in put()
        while (p != last && unit(*p) < 0x80 && plain(unit(*p)))
            *next++ = char(*p++);
        m_next = next;
        return p;
    }
    // A character of either form as its code.
    static char16_t unit(char16_t c) { return c; }
    static char16_t unit(char c) { return static_cast<unsigned char>(c); }
    // A text's characters in either form, for writers that walk them.
    static const char16_t* charactersOf(QStringView text) { return text.utf16(); }
    static const char* charactersOf(QLatin1StringView text) { return text.data(); }
    // An ASCII character.
    void put(char c)
    {
        if (m_next == m_end)
            handOn();
        *m_next++ = c;
    }
    void flush();

private:
    void putSlow(const char16_t* p, const char16_t* end);
    void putSlow(const char* p, const char* end);
    void handOn();

    Sink m_sink;
    std::unique_ptr<char[]> m_buffer;
    char* m_next;
    char* m_end;
};

} // namespace varnel::report
