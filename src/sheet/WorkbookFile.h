// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>
#include <QString>

namespace varnel::sheet {

// Reads a workbook file of any supported format into the neutral model. The format is
// told by the content, never by the name: a compound document is an .xls, a zip package
// with [Content_Types].xml an .xlsx or .xlsm, a zip whose mimetype is the OpenDocument
// spreadsheet's an .ods, and text is read as CSV. Throws varnel::Error with a message the
// user can act on, naming the file.
Workbook openWorkbook(const QString& path);

// The same for bytes already in memory; messages do not name a file.
Workbook readWorkbook(QByteArray data);

} // namespace varnel::sheet
