// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Expected cells as the reader tests write them in their tables: a double (or int) is a
// number, a bool a logical, "#error N" an error code, "uncalculated" a formula without a
// trustworthy result, any other string a text, and an invalid QVariant an empty cell.

#include "sheet/Workbook.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace cellexpectation {

using varnel::sheet::CellValue;

// One comparable line for a cell...
inline QString describe(const CellValue& v)
{
    switch (v.kind) {
    case CellValue::Kind::Empty:
        return QStringLiteral("empty");
    case CellValue::Kind::Number:
        return QStringLiteral("number %1").arg(v.number, 0, 'g', 17);
    case CellValue::Kind::Text:
        return QStringLiteral("text \"%1\"").arg(v.text);
    case CellValue::Kind::Boolean:
        return QStringLiteral("logical %1").arg(v.boolean);
    case CellValue::Kind::Error:
        return QStringLiteral("#error %1").arg(v.errorCode);
    case CellValue::Kind::Uncalculated:
        return QStringLiteral("uncalculated");
    }
    return {};
}

// ...and for what a table expects.
inline QString describe(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("empty");
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
        return QStringLiteral("number %1").arg(v.toDouble(), 0, 'g', 17);
    if (v.typeId() == QMetaType::Bool)
        return QStringLiteral("logical %1").arg(v.toBool());
    const QString s = v.toString();
    if (s.startsWith(QStringLiteral("#error ")) || s == u"uncalculated")
        return s;
    return QStringLiteral("text \"%1\"").arg(s);
}

// Numbers agree to a relative 1e-14: writers round to 15 or 17 significant digits.
inline bool matches(const CellValue& actual, const QVariant& expected)
{
    if (actual.kind == CellValue::Kind::Number &&
        (expected.typeId() == QMetaType::Double || expected.typeId() == QMetaType::Int)) {
        const double e = expected.toDouble();
        return std::abs(actual.number - e) <= 1e-14 * std::max(1.0, std::abs(e));
    }
    return describe(actual) == describe(expected);
}

} // namespace cellexpectation
