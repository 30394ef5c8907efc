// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>

namespace varnel::sheet {

class ZipPackage;

// OpenDocument spreadsheets (.ods): every table in document order, values as the
// spreadsheet reports them. Repeated empty rows and columns cost nothing; covered
// (merged-over) cells read as empty.
class OdsReader
{
public:
    // Both throw varnel::Error naming the part that is missing or damaged.
    static Workbook read(QByteArray data);
    static Workbook read(const ZipPackage& package);
};

} // namespace varnel::sheet
