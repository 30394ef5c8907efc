// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/ImportChecks.h"

#include "core/CellStore.h"
#include "core/NumberText.h"
#include "sheet/formula/Formula.h"

#include <algorithm>

namespace varnel::sheet {

namespace {

// parseNumber() reports unreadable text by throwing EConvertError, which here only means that the
// next mark is tried. The user's separator is among the marks twice when it is a point or a comma;
// that costs a second attempt and changes nothing.
bool readsAsNumber(QStringView text, QChar decimalSeparator)
{
    for (const QChar mark : {decimalSeparator, QChar(u'.'), QChar(u',')}) {
        try {
            parseNumber(text, mark);
            return true;
        } catch (const EConvertError&) {
        }
    }
    return false;
}

// Indexed by grid column less one, so column 2 is S1.
const QString meanNames[] = {QStringLiteral("S0"), QStringLiteral("S1"), QStringLiteral("S2")};

} // namespace

// A value that is not an array, or a block of another shape, is no heading. One blank, number or
// numeric text among the three is enough to make the row data: "S0", "S1", "S2" pass, while "S0",
// "4.5", "S2" do not.
bool isHeadingRow(const Variant& b1ToD1, QChar decimalSeparator)
{
    const VariantArray* values = b1ToD1.array();
    if (!values || values->rows != 1 || values->columns != 3)
        return false;
    for (int column = 1; column <= 3; ++column) {
        const Variant value = values->at(1, column);
        if (value.type() != Variant::Type::Text)
            return false;
        const QStringView text = variantTextOf(value.toText());
        if (text.trimmed().isEmpty() || readsAsNumber(text, decimalSeparator))
            return false;
    }
    return true;
}

// A sheet of 4 columns gives 4 + 9 = 13 without a heading and max(4, 13) = 13 with one. A sheet of
// 13 columns gives 22 without and 13 with. A sheet of no columns still counts as one.
int importedColumnCount(int sheetColumns, bool headingRowSkipped)
{
    if (headingRowSkipped)
        return std::max(sheetColumns, lastEstimatedColumn + 1);
    return std::max(sheetColumns, 1) + 9;
}

// The lower bound of 1 keeps grid column 0, the population's name, even when the sheet has no
// columns. After a sheet of 4 columns, clearing starts at grid column 4. Row 0 is not touched.
void emptyCellsBeyondSheet(CellStore& cells, int rows, int sheetColumns)
{
    for (int row = 1; row <= rows; ++row)
        cells.clearCells(row, std::max(sheetColumns, 1), lastEstimatedColumn + 1);
}

QString withDetail(const QString& systemText, const QString& detail)
{
    QString text = systemText;
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        text += u'.';
    return text + u'\n' + detail;
}

namespace {

// "da planilha "Plan1"", or for a sheet without a name (a .csv) "do arquivo "dados.csv"".
QString ofPlace(const SheetPlace& place)
{
    if (place.sheetName.isEmpty() && !place.fileName.isEmpty())
        return QStringLiteral("do arquivo \"%1\"").arg(place.fileName);
    return QStringLiteral("da planilha \"%1\"").arg(place.sheetName);
}

} // namespace

// The result is a plain Error, so the class of the incoming one has to be tested here; only its
// kind() is carried over into the new error. A grid row below 1 or past the last has no cell to
// name, and its error passes unchanged.
Error estimationErrorAt(const Error& error, const CellStore& cells, int gridRow, const SheetPlace& place,
                        QChar decimalSeparator)
{
    if (gridRow < 1 || gridRow >= cells.rowCount())
        return error;
    const int sheetRow = gridRow + place.rowOffset;
    if (dynamic_cast<const EConvertError*>(&error)) {
        // The first read that fails is that of the first mean, in column order, that is not a
        // number: the other cells a row reads are the figures it has just written.
        for (int column = 1; column <= 3; ++column) {
            const QString text = cells.cell(column, gridRow).toString(); // a message's text, once
            try {
                parseNumber(text, decimalSeparator);
                continue;
            } catch (const EConvertError&) {
            }
            // Grid column 0 is sheet column A, hence column + 1. With a rowOffset of 1, grid row 1
            // and column 2 become sheet row 2 and column 3, which is C2.
            QString detail = QStringLiteral("Célula %1 %2: a média de %3 deve ser um número")
                                 .arg(cellName(sheetRow, column + 1), ofPlace(place), meanNames[column - 1]);
            if (text.trimmed().isEmpty()) {
                detail += QStringLiteral(", e a célula está vazia.");
            } else if (readsAsNumber(text, decimalSeparator)) {
                detail +=
                    QStringLiteral(" escrito com \"") + decimalSeparator +
                    QStringLiteral("\" como separador decimal, sem separador de milhares (por exemplo 4") +
                    decimalSeparator + QStringLiteral("52).");
            } else {
                detail += u'.';
            }
            return Error(withDetail(error.message(), detail), error.kind());
        }
        // All three means read as numbers, so no cell can be blamed.
        return error;
    }
    const QString row = QStringLiteral("Linha %1 %2 (população \"%3\")")
                            .arg(sheetRow)
                            .arg(ofPlace(place), cells.cell(0, gridRow).toString());
    if (dynamic_cast<const EZeroDivide*>(&error) || dynamic_cast<const EInvalidOp*>(&error))
        return Error(withDetail(error.message(),
                                row + QStringLiteral(": o intercepto u0 da reta arredonda para zero, e B% = "
                                                     "B(a) ÷ u0 não pode ser calculado; confira as médias "
                                                     "de S0, S1 e S2.")),
                     error.kind());
    if (dynamic_cast<const EOverflow*>(&error))
        return Error(withDetail(error.message(),
                                row + QStringLiteral(": as médias de S0, S1 e S2 são grandes demais para o "
                                                     "cálculo.")),
                     error.kind());
    return error;
}

// Row and column count from 1 within the block, whose column 1 is sheet column A, so the column
// goes to cellName() without the shift that estimationErrorAt() needs. A block that is not an
// array is taken as a sheet with a single used cell, and the message explains the layout instead.
// Elements other than Error and Null are not blamed.
Error fillErrorAt(const Error& error, const Variant& block, int row, int column, const SheetPlace& place)
{
    const VariantArray* values = block.array();
    if (!values) {
        return Error(
            withDetail(error.message(),
                       QStringLiteral("%1 tem uma só célula usada; cada população "
                                      "ocupa uma linha, com o nome na coluna A e as médias de S0, S1 "
                                      "e S2 nas colunas B, C e D.")
                           .arg(place.sheetName.isEmpty() && !place.fileName.isEmpty()
                                    ? QStringLiteral("O arquivo \"%1\"").arg(place.fileName)
                                    : QStringLiteral("A planilha \"%1\"").arg(place.sheetName))),
            error.kind());
    }
    if (row < 1 || row > values->rows || column < 1 || column > values->columns)
        return error;
    const Variant::Type type = values->at(row, column).type();
    if (type != Variant::Type::Error && type != Variant::Type::Null)
        return error;
    return Error(
        withDetail(error.message(),
                   QStringLiteral("Célula %1 %2: contém um valor de erro (como #DIV/0! "
                                  "ou #N/D); a célula deve conter um número ou um texto.")
                       .arg(cellName(row + place.rowOffset, column), ofPlace(place))),
        error.kind());
}

} // namespace varnel::sheet
