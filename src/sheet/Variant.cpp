// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/Variant.h"

#include "core/Errors.h"
#include "core/NumberText.h"

#include <algorithm>
#include <charconv>

namespace varnel::sheet {

// Builds variants from cells and arrays, looks up array elements and turns variants into text. An
// array takes one of two forms behind a shared pointer to const: a sorted list of its non-empty
// elements, or a window onto a worksheet whose cells are looked up on demand. A full array is
// first reduced to the list form. Element access goes through variantElement, which checks the
// bounds that VariantArray::at leaves unchecked.
Variant Variant::fromArray(int rows, int columns, std::vector<Variant> elements)
{
    Q_ASSERT(rows >= 0 && columns >= 0 && elements.size() == size_t(rows) * size_t(columns));
    std::vector<VariantArray::Element> present;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].isEmpty())
            present.push_back({quint64(i), std::move(elements[i])});
    }
    return fromSparseArray(rows, columns, std::move(present));
}

Variant Variant::fromSparseArray(int rows, int columns, std::vector<VariantArray::Element> present)
{
    Q_ASSERT(rows >= 0 && columns >= 0);
    // at() searches this list by halves, so an unsorted list would make it miss elements that are
    // present.
    Q_ASSERT(std::is_sorted(present.begin(), present.end(),
                            [](const auto& a, const auto& b) { return a.index < b.index; }));
    auto block = std::make_shared<VariantArray>();
    block->rows = rows;
    block->columns = columns;
    block->present = std::move(present);
    return Variant(Value(std::shared_ptr<const VariantArray>(std::move(block))));
}

Variant Variant::fromWorksheetBlock(std::shared_ptr<const Worksheet> sheet, int top, int left, int rows,
                                    int columns)
{
    Q_ASSERT(sheet && rows >= 0 && columns >= 0);
    auto block = std::make_shared<VariantArray>();
    block->rows = rows;
    block->columns = columns;
    // A non-null sheet is what makes at() read the worksheet; `present` stays empty in this form.
    block->sheet = std::move(sheet);
    block->top = top;
    block->left = left;
    return Variant(Value(std::shared_ptr<const VariantArray>(std::move(block))));
}

Variant Variant::fromCell(const Worksheet& sheet, const Worksheet::Cell& cell)
{
    switch (cell.kind) {
    case CellValue::Kind::Empty:
    case CellValue::Kind::Uncalculated:
        break;
    case CellValue::Kind::Number:
        return fromDouble(cell.number);
    case CellValue::Kind::Text:
        return fromText(sheet.text(cell).toString());
    case CellValue::Kind::Boolean:
        return fromBoolean(cell.code != 0);
    case CellValue::Kind::Error:
        // The spreadsheet reports cell errors as 0x800A0000 | (2000 + the file's error code),
        // e.g. 0x800A07D7 (xlErrDiv0 = 2007) for #DIV/0!.
        return fromError(qint32(0x800A0000u | quint32(2000 + cell.code)));
    }
    return Variant();
}

Variant VariantArray::at(int row, int column) const
{
    if (sheet) {
        // Element [1, 1] is the cell (top, left), hence the -1 on both axes: with top 5 and left
        // 3, element [2, 4] is row 6, column 6. find() answers cells().size() for a cell without a
        // value, which reads as empty.
        const size_t index = sheet->find(top + row - 1, left + column - 1);
        return index < sheet->cells().size() ? Variant::fromCell(*sheet, sheet->cells()[index]) : Variant();
    }
    // Widened before multiplying, since 1,048,576 rows of 16,384 columns make 2^34 elements, more
    // than an int holds. In a block of 3 columns, [2, 1] gives 1 * 3 + 0 = 3.
    const quint64 index = quint64(row - 1) * quint64(columns) + quint64(column - 1);
    const auto it = std::lower_bound(present.begin(), present.end(), index,
                                     [](const Element& e, quint64 key) { return e.index < key; });
    // The search stops at the first index not below the key, so a gap lands on a later element:
    // with 0 and 5 stored, key 3 finds 5 and must read as empty.
    return it != present.end() && it->index == index ? it->value : Variant();
}

const VariantArray* Variant::array() const
{
    const auto* block = std::get_if<std::shared_ptr<const VariantArray>>(&m_value);
    // The pointer is borrowed: it lasts as long as some variant still shares the block.
    return block ? block->get() : nullptr;
}

QString variantTypeName(Variant::Type type)
{
    switch (type) {
    case Variant::Type::Empty:
        return QStringLiteral("Empty");
    case Variant::Type::Null:
        return QStringLiteral("Null");
    case Variant::Type::Double:
        return QStringLiteral("Double");
    case Variant::Type::Integer:
        return QStringLiteral("Int64");
    case Variant::Type::Text:
        return QStringLiteral("String");
    case Variant::Type::Boolean:
        return QStringLiteral("Boolean");
    case Variant::Type::Error:
        return QStringLiteral("Error");
    case Variant::Type::Array:
        return QStringLiteral("Array Variant");
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return QStringLiteral("Unknown");
}

Variant variantElement(const Variant& block, int row, int column)
{
    const VariantArray* values = block.array();
    if (!values)
        throw Error(QStringLiteral("Invalid argument"));
    // Without this check a bad column would reach a neighbouring row: in a list block of 3
    // columns, [2, 0] works out to index 2, which is element [1, 3].
    if (row < 1 || row > values->rows || column < 1 || column > values->columns)
        throw Error(QStringLiteral("Variant or safe array index out of bounds"));
    return values->at(row, column);
}

bool isDateOrTime(const Variant& block, int row, int column)
{
    const VariantArray* values = block.array();
    // Only a worksheet block can answer, because the mark lives in the cell and is lost once the
    // number becomes a Double variant.
    if (!values || !values->sheet || row < 1 || row > values->rows || column < 1 || column > values->columns)
        return false;
    const Worksheet& sheet = *values->sheet;
    const size_t index = sheet.find(values->top + row - 1, values->left + column - 1);
    return index < sheet.cells().size() && Worksheet::isDateOrTime(sheet.cells()[index]);
}

QStringView variantTextOf(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

CellText variantTextOf(CellText text)
{
    return text.visit([](auto view) {
        const qsizetype nul = view.indexOf(QChar(u'\0'));
        // Naming CellText here gives the lambda one return type, whether the view is Latin-1 or
        // UTF-16.
        return CellText(nul < 0 ? view : view.left(nul));
    });
}

QStringView variantToText(const Variant& value, QChar decimalSeparator, GeneralNumberText& buffer)
{
    switch (value.type()) {
    case Variant::Type::Empty:
        return {};
    case Variant::Type::Double:
        return formatGeneral(value.toDouble(), decimalSeparator, buffer);
    case Variant::Type::Integer: {
        char digits[24];
        // The longest value, -9223372036854775808, takes 20 characters, so 24 are enough and the
        // error result needs no check.
        const auto end = std::to_chars(digits, digits + sizeof digits, value.toInteger()).ptr;
        std::copy(digits, end, buffer);
        return QStringView(buffer, end - digits);
    }
    case Variant::Type::Text:
        // This view points into the variant's own text and leaves `buffer` untouched, so it is the
        // variant that must outlive it.
        return variantTextOf(value.toText());
    case Variant::Type::Boolean:
        return value.toBoolean() ? QStringView(u"True") : QStringView(u"False");
    case Variant::Type::Null:
    case Variant::Type::Error:
    case Variant::Type::Array:
        break;
    }
    throw Error(QStringLiteral("Could not convert variant of type (%1) into type (String)")
                    .arg(variantTypeName(value.type())));
}

QString variantToText(const Variant& value, QChar decimalSeparator)
{
    // Text without a NUL needs no cutting, so the QString is returned as it is; the path below
    // would build a new one from a view.
    if (value.type() == Variant::Type::Text && !value.toText().contains(QChar(u'\0')))
        return value.toText(); // shared, not copied
    GeneralNumberText buffer;
    return variantToText(value, decimalSeparator, buffer).toString();
}

} // namespace varnel::sheet
