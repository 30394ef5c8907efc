// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads every cell of every worksheet as the import would, at most 2000 rows of a huge
// one so that the fuzzer keeps its pace (the last row is read in any case).
#include "FieldBookPass.h"
#include "core/Errors.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace varnel::fuzz {

inline void touchAllCells(const varnel::sheet::Workbook& book)
{
    double sum = 0;
    for (int s = 0; s < book.worksheetCount(); ++s) {
        const auto& sheet = book.worksheet(s);
        for (int r = 1; r <= sheet.lastRow(); r = (r == 2000 ? std::max(r + 1, sheet.lastRow()) : r + 1))
            for (int c = 1; c <= std::min(sheet.lastColumn(), 64); ++c) {
                const auto value = sheet.value(r, c);
                sum += value.number + double(value.text.size()) + (value.dateOrTime ? 1 : 0);
            }
    }
    volatile double sink = sum;
    (void)sink;
}

// True when read() gives a workbook, whose every cell is then read (and whose first worksheet
// is tried as a field book); false when it refuses
// the input with a varnel::Error. Anything else is a finding.
template <class Read> bool readsAsWorkbook(Read read)
{
    try {
        const varnel::sheet::Workbook book = read();
        touchAllCells(book);
        fieldBookPass(book);
    } catch (const varnel::Error&) {
        return false;
    }
    return true;
}

} // namespace varnel::fuzz
