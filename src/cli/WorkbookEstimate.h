// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellStore.h"

#include <QChar>
#include <QString>

namespace varnel::cli {

// Imports the first worksheet of a workbook exactly as the main window's "Carregar XLS"
// does (same spreadsheet stand-in, same block fill, same value-to-text conversion) and
// runs the estimation once over it: the grid the window would show, headings in row 0.
// Throws varnel::Error with the message the window's error box would show.
CellStore estimateWorkbook(const QString& path, QChar decimalSeparator);

} // namespace varnel::cli
