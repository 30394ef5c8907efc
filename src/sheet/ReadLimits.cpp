// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/ReadLimits.h"

#include "sheet/formula/Formula.h"

namespace varnel::sheet::limits {

// Builds the pieces of the refusal messages: counts with grouped digits, the text naming a cell
// over the limit, and a short quote converted from raw UTF-8.
QString countText(qint64 count)
{
    QString digits = QString::number(count);
    // Working from the right keeps the remaining positions valid: 1048576 gets dots at 4, then 1.
    // The bound of 1 for negatives keeps -123 from becoming "-.123".
    for (qsizetype at = digits.size() - 3; at > (digits.startsWith(u'-') ? 1 : 0); at -= 3)
        digits.insert(at, u'.');
    return digits;
}

QString cellTextTooLong(const QString& sheet, qint64 row, qint64 column)
{
    const QString cell = cellName(int(row), int(column));
    if (sheet.isEmpty())
        return QStringLiteral("A célula %1 tem mais de %2 caracteres.").arg(cell, countText(maxCellText));
    return QStringLiteral("A célula %1 da planilha \"%2\" tem mais de %3 caracteres.")
        .arg(cell, sheet, countText(maxCellText));
}

QString quotedPrefix(std::string_view utf8, int characters)
{
    // Four bytes are the most a character takes; a sequence cut at the end is left out.
    size_t take = std::min(utf8.size(), size_t(characters) * 4);
    // utf8[take] is the first byte left out; if it continues a sequence, the cut backs up to that
    // sequence's lead byte.
    if (take < utf8.size())
        while (take > 0 && (static_cast<unsigned char>(utf8[take]) & 0xC0) == 0x80)
            --take;
    // 160 bytes of ASCII give 160 characters, so left() still trims to 40.
    return QString::fromUtf8(utf8.data(), qsizetype(take)).left(characters);
}

} // namespace varnel::sheet::limits
