// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/GridText.h"

#include "core/CellStore.h"
#include "report/GridWriter.h"

namespace varnel::cli {
namespace {

QString tabField(QStringView text)
{
    QString field;
    field.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            field += QStringLiteral("\\\\");
            break;
        case u'\t':
            field += QStringLiteral("\\t");
            break;
        case u'\n':
            field += QStringLiteral("\\n");
            break;
        case u'\r':
            field += QStringLiteral("\\r");
            break;
        default:
            field += c;
        }
    }
    return field;
}

template <class Field>
QString gridText(const CellStore& cells, QChar separator, const QString& lineEnd, Field field)
{
    QString out;
    for (int row = 0; row < cells.rowCount(); ++row) {
        for (int col = 0; col < cells.colCount(); ++col) {
            if (col > 0)
                out += separator;
            out += field(cells.cell(col, row));
        }
        out += lineEnd;
    }
    return out;
}

} // namespace

QString gridAsTabSeparated(const CellStore& cells)
{
    return gridText(cells, u'\t', QStringLiteral("\n"), tabField);
}

QString gridAsCsv(const CellStore& cells)
{
    return report::csvText(cells, u',');
}

} // namespace varnel::cli
