// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>
#include <QChar>
#include <QStringView>

namespace varnel::sheet {

// Delimited text read as a spreadsheet program opens it: RFC 4180 quoting, the delimiter
// sniffed among comma, semicolon and tab, UTF-8 (with or without BOM) or UTF-16 with BOM
// and otherwise Windows-1252, numbers as numbers and everything else as text.
class CsvReader
{
public:
    // One worksheet. Throws varnel::Error when the text has more rows or columns than a
    // sheet can hold. Takes the bytes to let them go once decoded.
    static Workbook read(QByteArray data);

    // What read() decided, for the curious (and the tests).
    static QChar sniffDelimiter(QStringView text);
    // The decoded text: BOM honoured, UTF-8 when it is valid UTF-8, else Windows-1252.
    static QString decode(const QByteArray& data);
};

} // namespace varnel::sheet
