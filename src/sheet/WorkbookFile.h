#pragma once

#include "sheet/Workbook.h"

#include <QString>

namespace varnel::sheet {

// Reads a workbook file of any supported format into the neutral model. Throws
// varnel::Error with a message the user can act on.
Workbook openWorkbook(const QString& path);

} // namespace varnel::sheet
