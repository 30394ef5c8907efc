// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellText.h"

#include <cstring>
#include <QByteArray>

namespace varnel {

// How QCOMPARE shows a cell's text when it differs (found by argument-dependent lookup).
inline char* toString(const CellText& text)
{
    const QByteArray quoted = '"' + text.toString().toUtf8() + '"';
    return qstrdup(quoted.constData());
}

} // namespace varnel
