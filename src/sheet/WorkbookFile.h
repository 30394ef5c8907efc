#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace varnel::sheet {

// Reads a workbook file of any supported format into the neutral model. The format is
// told by the content, never by the name: a compound document is an .xls, a zip package
// with [Content_Types].xml an .xlsx or .xlsm, a zip whose mimetype is the OpenDocument
// spreadsheet's an .ods, and text is read as CSV. Throws varnel::Error with a message the
// user can act on, naming the file.
Workbook openWorkbook(const QString& path);

// The whole of an open file. Large files are read into memory that asks the kernel for huge
// pages: filling tens of megabytes page by page costs more than reading them. Returns a
// null array after a read error (the file's errorString() says which).
QByteArray readWholeFile(QFile& file);

// The same for bytes already in memory; messages do not name a file.
Workbook readWorkbook(QByteArray data);

} // namespace varnel::sheet
