// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

namespace varnel::sheet {

// The whole of an open file. Large files are read into memory that asks the kernel for huge
// pages: filling tens of megabytes page by page costs more than reading them. Returns a
// null array after a read error (the file's errorString() says which).
QByteArray readWholeFile(QFile& file);

} // namespace varnel::sheet
