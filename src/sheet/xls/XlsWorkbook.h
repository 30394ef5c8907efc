// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>
#include <QString>

namespace varnel::sheet {

// The legacy Excel reader: a BIFF8 "Workbook" stream or a BIFF5 "Book" stream inside a
// compound file, read whole into memory.
class XlsReader
{
public:
    // Both throw varnel::Error with a message the user can act on (missing file, not a
    // legacy workbook, an .xlsx, damaged, encrypted, no worksheet).
    static Workbook open(const QString& path);
    static Workbook read(QByteArray data);
};

} // namespace varnel::sheet
