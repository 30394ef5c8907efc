// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/NumberText.h"

#include "sheet/Workbook.h"

#include <memory>
#include <QChar>
#include <QString>
#include <variant>
#include <vector>

namespace varnel::sheet {

class Variant;

// A block of values as the spreadsheet hands it over: two dimensions, both indexed
// from 1 (row first, then column). Only the elements that are not empty are stored, so a
// block spanning a whole sheet costs what its values cost.
struct VariantArray
{
    struct Element;
    int rows = 0;
    int columns = 0;
    // Sorted by index, (row - 1) * columns + (column - 1); every other element is empty.
    std::vector<Element> present;
    // Or, in place of `present`: a block of a worksheet, element [1, 1] being its cell
    // (top, left). The worksheet's values never change, so reading them in place gives what
    // a copy would, and a block of a million values costs nothing to hand over.
    std::shared_ptr<const Worksheet> sheet;
    int top = 1;
    int left = 1;

    // 1-based and inside the bounds.
    Variant at(int row, int column) const;
};

// The automation variant the spreadsheet stand-in returns: empty, null, a number, an
// integer, text, a logical value, an error value, or a two-dimensional array of variants.
class Variant
{
public:
    enum class Type { Empty, Null, Double, Integer, Text, Boolean, Error, Array };

    Variant() = default;
    static Variant null() { return Variant(Value(std::in_place_type<NullValue>)); }
    static Variant fromDouble(double value) { return Variant(Value(std::in_place_type<double>, value)); }
    static Variant fromInteger(qint64 value) { return Variant(Value(std::in_place_type<qint64>, value)); }
    static Variant fromText(QString text)
    {
        return Variant(Value(std::in_place_type<QString>, std::move(text)));
    }
    static Variant fromBoolean(bool value) { return Variant(Value(std::in_place_type<bool>, value)); }
    // code: the automation error code (an HRESULT such as 0x800A07D7 for #DIV/0!).
    static Variant fromError(qint32 code) { return Variant(Value(ErrorValue{code})); }
    // elements: rows * columns values, row by row.
    static Variant fromArray(int rows, int columns, std::vector<Variant> elements);
    // present: the elements that are not empty, sorted by index (see VariantArray).
    static Variant fromSparseArray(int rows, int columns, std::vector<VariantArray::Element> present);
    // The block of `sheet` from (top, left), rows x columns; the pointer keeps the sheet alive.
    static Variant fromWorksheetBlock(std::shared_ptr<const Worksheet> sheet, int top, int left, int rows,
                                      int columns);
    // A worksheet cell's value as the spreadsheet hands it over (an uncalculated formula is
    // refused before any value is read, and reads as empty here).
    static Variant fromCell(const Worksheet& sheet, const Worksheet::Cell& cell);

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isEmpty() const { return type() == Type::Empty; }

    double toDouble() const { return std::get<double>(m_value); }
    qint64 toInteger() const { return std::get<qint64>(m_value); }
    const QString& toText() const { return std::get<QString>(m_value); }
    bool toBoolean() const { return std::get<bool>(m_value); }
    qint32 errorCode() const { return std::get<ErrorValue>(m_value).code; }
    // nullptr unless the variant holds an array.
    const VariantArray* array() const;

    // Back to empty, releasing an array.
    void clear() { m_value = std::monostate{}; }

private:
    struct NullValue
    {
    };
    struct ErrorValue
    {
        qint32 code;
    };
    // Alternatives in the order of Type.
    using Value = std::variant<std::monostate, NullValue, double, qint64, QString, bool, ErrorValue,
                               std::shared_ptr<const VariantArray>>;

    explicit Variant(Value value) : m_value(std::move(value)) {}

    Value m_value;
};

struct VariantArray::Element
{
    quint64 index;
    Variant value;
};

// The name the automation runtime gives a variant type in its conversion errors.
QString variantTypeName(Variant::Type type);

// Element [row, column] of a two-dimensional array variant. Throws varnel::Error
// "Invalid argument" when the variant holds no array and "Variant or safe array index
// out of bounds" when an index lies outside the array.
Variant variantElement(const Variant& block, int row, int column);

// Whether element [row, column] (1-based, as VariantArray::at) of a block is a number the
// workbook formats as a date or a time (see Worksheet::isDateOrTime). Value2 hands such a
// number over as its serial day like any other; this tells it apart. True only for a
// worksheet block (Variant::fromWorksheetBlock) whose element is such a number; false for
// any other variant or array, and for an index outside the block.
bool isDateOrTime(const Variant& block, int row, int column);

// The general conversion of a variant to text:
//   empty   -> ""
//   number  -> general format, at most 15 significant digits, the given decimal separator,
//              no grouping, exponent form ("1E-5") from 1E15 up and below 1E-4
//   integer -> decimal digits
//   text    -> the text up to its first NUL
//   logical -> "True" / "False"
// Null, error values and arrays have no text form: varnel::Error
// "Could not convert variant of type (<type>) into type (String)".
QString variantToText(const Variant& value, QChar decimalSeparator);

// The same text as a view of `value`'s own text or of `buffer`, for a caller that copies it
// on before either changes.
QStringView variantToText(const Variant& value, QChar decimalSeparator, GeneralNumberText& buffer);

// What variantToText makes of a text: the part before its first NUL.
QStringView variantTextOf(QStringView text);
CellText variantTextOf(CellText text);

} // namespace varnel::sheet
