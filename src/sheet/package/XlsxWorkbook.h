// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>

namespace varnel::sheet {

class ZipPackage;

// Office Open XML workbooks (.xlsx, .xlsm, and their templates): every worksheet in
// workbook order, values as the spreadsheet reports them (shared, inline and rich texts,
// dates as serial numbers, formula results as stored).
class XlsxReader
{
public:
    // Both throw varnel::Error naming the part that is missing or damaged.
    static Workbook read(QByteArray data);
    static Workbook read(const ZipPackage& package);
};

} // namespace varnel::sheet
