#pragma once

#include "core/Errors.h"

#include <QByteArrayView>
#include <QString>
#include <QtEndian>

namespace varnel::sheet {

// Little-endian fields of the binary formats; callers check the bounds first.
inline quint16 readU16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 readU32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}
inline quint64 readU64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

// The one message shape for any inconsistency found in the file.
[[noreturn]] inline void throwDamaged(const QString& detail)
{
    throw Error(QStringLiteral("O arquivo da pasta de trabalho está danificado: %1").arg(detail), ErrorKind::Damaged);
}

} // namespace varnel::sheet
