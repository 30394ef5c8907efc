#include "sheet/Variant.h"

#include "core/Errors.h"
#include "core/NumberText.h"

namespace varnel::sheet {

Variant Variant::fromArray(int rows, int columns, std::vector<Variant> elements)
{
    Q_ASSERT(rows >= 0 && columns >= 0 && elements.size() == size_t(rows) * size_t(columns));
    auto block = std::make_shared<VariantArray>();
    block->rows = rows;
    block->columns = columns;
    block->elements = std::move(elements);
    return Variant(Value(std::shared_ptr<const VariantArray>(std::move(block))));
}

const VariantArray* Variant::array() const
{
    const auto* block = std::get_if<std::shared_ptr<const VariantArray>>(&m_value);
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
    return QStringLiteral("Unknown");
}

const Variant& variantElement(const Variant& block, int row, int column)
{
    const VariantArray* values = block.array();
    if (!values)
        throw Error(QStringLiteral("Invalid argument"));
    if (row < 1 || row > values->rows || column < 1 || column > values->columns)
        throw Error(QStringLiteral("Variant or safe array index out of bounds"));
    return values->elements[size_t(row - 1) * size_t(values->columns) + size_t(column - 1)];
}

QString variantToText(const Variant& value, QChar decimalSeparator)
{
    switch (value.type()) {
    case Variant::Type::Empty:
        return QString();
    case Variant::Type::Double:
        return formatGeneral(value.toDouble(), decimalSeparator);
    case Variant::Type::Integer:
        return QString::number(value.toInteger());
    case Variant::Type::Text: {
        const QString& text = value.toText();
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        return nul < 0 ? text : text.left(nul);
    }
    case Variant::Type::Boolean:
        return value.toBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case Variant::Type::Null:
    case Variant::Type::Error:
    case Variant::Type::Array:
        break;
    }
    throw Error(QStringLiteral("Could not convert variant of type (%1) into type (String)")
                    .arg(variantTypeName(value.type())));
}

} // namespace varnel::sheet
