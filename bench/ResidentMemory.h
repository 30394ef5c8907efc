// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The process's own resident sizes, for the benchmarks that report memory beside time.
#include <QByteArray>
#include <QFile>
#include <QList>

namespace varnel::bench {

// Resident sizes from /proc/self/status, in MB ("VmRSS:" now, "VmHWM:" the peak); -1 when
// unknown.
inline double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Writing 5 to clear_refs resets the peak; false where the kernel does not allow it.
inline bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace varnel::bench
