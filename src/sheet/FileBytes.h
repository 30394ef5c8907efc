#pragma once

#include <QByteArray>
#include <QFile>

namespace varnel::sheet {

// The whole of an open file, up to `cap` bytes: a result longer than `cap` says the file
// holds more (it is cut there), also when its size was unknown (a pipe, a device) or it
// grew while being read. Large files are read into memory that asks the kernel for huge
// pages: filling tens of megabytes page by page costs more than reading them. Returns a
// null array after a read error (the file's errorString() says which).
QByteArray readWholeFile(QFile& file, qint64 cap);

} // namespace varnel::sheet
