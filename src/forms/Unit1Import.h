// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/ExcelApplication.h"
#include "sheet/Variant.h"

#include <memory>

// The workbook import's component and module-level state (after LoadedFileName,
// EstimationPass and EstimationRow of Unit1). They live for the whole run:
// releaseImportState() lets go of SheetBlock, ImportWorksheet and ImportWorkbook, in
// that order, at shut-down.
extern varnel::sheet::TExcelApplication ExcelApplication1;

extern std::shared_ptr<varnel::sheet::ExcelWorkbook> ImportWorkbook;   // item 1 of the open workbooks
extern std::shared_ptr<varnel::sheet::ExcelWorksheet> ImportWorksheet; // its first worksheet
extern int ImportRow;                                                  // fill loop: sheet row = grid row
extern int ImportColumn;                                               // fill loop: sheet column, from 1
extern int SheetLastRow;                                               // row of the sheet's last used cell
extern int SheetLastColumn;                                            // column of the sheet's last used cell
extern varnel::sheet::Variant SheetBlock; // values A1..last cell; emptied after a complete fill
