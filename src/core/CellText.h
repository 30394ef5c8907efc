// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

namespace varnel {

// A view of one cell's text as the grid keeps it: one byte a character when every
// character is Latin-1 (numbers and nearly all names), else UTF-16. Readers that care for
// speed take either form through visit(); the rest ask for a QString.
class CellText
{
public:
    constexpr CellText() = default;
    constexpr CellText(QLatin1StringView text) : m_latin1(text.data()), m_size(text.size()) {}
    constexpr CellText(QStringView text) : m_utf16(text.utf16()), m_size(text.size()), m_wide(true) {}

    constexpr qsizetype size() const { return m_size; }
    constexpr bool isEmpty() const { return m_size == 0; }
    // Calls `f` with the text as a QLatin1StringView or as a QStringView.
    template <typename F> constexpr decltype(auto) visit(F&& f) const
    {
        return m_wide ? f(QStringView(m_utf16, m_size)) : f(QLatin1StringView(m_latin1, m_size));
    }
    QString toString() const
    {
        return visit([](auto text) { return text.toString(); });
    }

    friend bool operator==(CellText a, CellText b)
    {
        return a.visit([&](auto x) { return b.visit([&](auto y) { return x == y; }); });
    }
    friend bool operator==(CellText a, QStringView b)
    {
        return a.visit([&](auto x) { return x == b; });
    }

private:
    union {
        const char* m_latin1 = nullptr;
        const char16_t* m_utf16;
    };
    qsizetype m_size = 0;
    bool m_wide = false;
};

} // namespace varnel
