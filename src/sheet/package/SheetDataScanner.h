// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/package/SaxPart.h"

namespace varnel::sheet::package {

// A worksheet's <sheetData>, read without libxml2: nearly all of a worksheet part is its
// cells, and a scanner that knows only the few forms cells are written in reads them several
// times faster than a general parser. It takes rows, cells, values, formulas and inline
// texts (<row>, <c>, <v>, <f>, <is><t>, with any attributes), the five predefined entities,
// character references and UTF-8; the rest of the part (the XML declaration, the root, the
// sheet's settings before and after its cells) still goes through libxml2, which checks it.
//
// Gives `handler` <sheetData>, everything within it and its end, as the same events
// SaxPart::parse would give for them (text may come in other pieces; a cell written
// <c ...><v>value</v></c> comes as one SaxHandler::valueCell, which stands for its five
// events), and returns true; the events outside <sheetData> are not given (the worksheet's
// handler ignores them anyway).
//
// Returns false when the part has to be read by SaxPart::parse instead, from the start,
// with a new SaxPart and a new handler, and what this handler got thrown away: the part
// holds something the scanner does not read (a comment, CDATA, a processing instruction
// or an entity other than the predefined five within the cells, a namespace prefix there,
// a document type declaration, an encoding other than UTF-8, more than one <sheetData>),
// it is not well-formed, or the handler failed or refused it. libxml2 then says where and
// why, so correctness never depends on the scanner.
bool scanWorksheet(SaxPart& part, SaxHandler& handler);

} // namespace varnel::sheet::package
