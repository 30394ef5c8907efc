// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <string_view>

// How much the readers and the grid fill take in at most. A file can claim anything about
// itself (sizes, counts, repeats); whatever it claims, reading it ends in time and memory
// bounded by these numbers, or it is refused with a message that names the limit reached
// and where. No workbook a person makes comes near any of them.
namespace varnel::sheet::limits {

// The largest file read at all. A full-height .xlsx worksheet of a few columns is a small
// part of it; the rest is headroom for files saved with generous formatting.
inline constexpr qint64 maxFileBytes = qint64(1) << 31;

// A pipe or a device tells no size up front, so its bytes are held as they come (in a block
// that may grow to twice what it holds). 64 MB is twice the program's full-height sheet as
// text (1,048,576 rows of a name and three means take about 31 MB of CSV, less as .xlsx),
// and keeps an endless source (/dev/zero, a FIFO that never closes) from filling the
// memory before it is refused.
inline constexpr qint64 maxUnsizedFileBytes = qint64(64) << 20;

// The longest text a cell can hold in Excel and LibreOffice.
inline constexpr qsizetype maxCellText = 32767;

// The longest UTF-8 text of a cell as a file stores it, checked before it is converted: a
// UTF-16 unit takes at most 3 bytes of UTF-8, and an OOXML escape (_xHHHH_) 7 bytes for
// one unit. Past this the text cannot fit in maxCellText.
inline constexpr qsizetype maxCellTextBytes = 7 * maxCellText;

// Text copied into the grid, in characters, over all its cells. The largest sheet the
// program is made for, 1,048,576 rows (the most a worksheet has) of four columns (a name
// and three means), averages 16 characters a cell at this total; the largest benchmark
// sheet (cultivar names of 15 characters and short numbers) takes under half of it. Every
// cell would fit 32,767 characters, so without a total a file sharing one long text among
// many cells makes the grid copy it for each (128 MB at this total in UTF-16, half in Latin-1).
inline constexpr qint64 maxGridCharacters = qint64(1) << 26;

// Cell positions the grid holds for a sheet: every row costs its columns up to the last
// one written (8 bytes each), so one value far to the right makes its row cost all the
// columns before it. 1,048,576 rows of eight columns, twice the program's sheet (64 MB of
// cell slots).
inline constexpr qint64 maxGridPositions = qint64(1) << 23;

// Cells with a value in one workbook, over all its sheets (16 bytes each): a few bytes of
// repeated cells in an .ods, or a short line of a text file, can ask for billions.
inline constexpr qint64 maxStoredCells = qint64(1) << 24;

// Worksheets in one workbook. Excel sets no fixed limit (its memory does); files with more
// than a few hundred sheets are unheard of. Each sheet is read, since formulas may refer
// to any of them.
inline constexpr int maxWorksheets = 4096;

// A sheet's name: Excel allows 31 characters, LibreOffice more. The name shows in
// messages, so a name longer than this is no name a person gave.
inline constexpr qsizetype maxSheetName = 255;

// Distinct texts in an .xlsx shared-string table. A table is as long as the texts of the
// cells it serves: four text columns of 1,048,576 rows, all different. Each entry costs
// memory whether a cell uses it or not (24 bytes when empty).
inline constexpr qint64 maxSharedStrings = qint64(1) << 22;

// The small XML parts of an .xlsx (workbook, relationships, content types), read whole by
// the stream reader: a workbook with thousands of sheets and defined names takes a few
// megabytes; 16 MB bounds what one attribute (a sheet name) can make the reader hold.
inline constexpr qint64 maxMetadataPartBytes = qint64(16) << 20;

// Elements reserved ahead on the strength of a count or size a file declares: beyond this
// a vector grows as its content proves it is needed.
inline constexpr qint64 maxTrustedReservation = qint64(1) << 16;

// Characters of an .xlsx shared-string table set aside at once from the size its part
// records (128 MB of address space, touched only as the texts fill it).
inline constexpr qint64 maxReservedSharedCharacters = qint64(1) << 26;

// A count as Portuguese writes it: "32.767".
QString countText(qint64 count);

// Messages of the refusals, in Portuguese, that name the limit and where.
// A célula B7 da planilha "Plan1" tem mais de 32.767 caracteres.
QString cellTextTooLong(const QString& sheet, qint64 row, qint64 column);

// The first characters of a piece of UTF-8, converted alone (not the whole text first), for
// a message that quotes a value.
QString quotedPrefix(std::string_view utf8, int characters = 40);

} // namespace varnel::sheet::limits
