// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every fuzzed workbook also goes through the field book: the layout found from row 1's
// headings, the plots grouped per trait and, for trials of a size the fuzzer can keep pace
// with, each trait fitted. A varnel::Error is an answer; anything else is a finding.
#include "core/Errors.h"
#include "fieldbook/FieldBook.h"
#include "sheet/Variant.h"
#include "sheet/Workbook.h"
#include "stats/FieldTrial.h"

#include <memory>

namespace varnel::fuzz {

inline void fieldBookPass(const varnel::sheet::Variant& block, QChar decimalSeparator)
{
    try {
        const auto layout = varnel::fieldbook::detectLayout(block, QStringLiteral("Plan1"));
        if (!layout)
            return;
        const auto book = varnel::fieldbook::readFieldBook(block, *layout, decimalSeparator);
        if (book.blocks.size() > 64)
            return; // the block system is dense: b^3 per trait
        for (const auto& trait : book.traits) {
            try {
                varnel::stats::fitTrial(trait.plots);
            } catch (const varnel::Error&) {
            }
        }
    } catch (const varnel::Error&) {
    }
}

// The first worksheet, as the import hands it over.
inline void fieldBookPass(const varnel::sheet::Workbook& book)
{
    if (book.worksheetCount() == 0)
        return;
    auto sheet = std::make_shared<const varnel::sheet::Worksheet>(book.worksheet(0));
    const int rows = std::min(sheet->lastRow(), 1 << 16);
    const int columns = std::min(sheet->lastColumn(), 64);
    fieldBookPass(varnel::sheet::Variant::fromWorksheetBlock(sheet, 1, 1, rows, columns), u'.');
}

} // namespace varnel::fuzz
