// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/FileBytes.h"

#include <sys/mman.h>

namespace varnel::sheet {

QByteArray readWholeFile(QFile& file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return file.readAll(); // size unknown (a pipe) or empty
    QByteArray data(size, Qt::Uninitialized);
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = quintptr(2) << 20;
    if (size >= qint64(4 * hugePage)) {
        const quintptr begin = (quintptr(data.data()) + hugePage - 1) & ~(hugePage - 1);
        const quintptr end = (quintptr(data.data()) + quintptr(size)) & ~(hugePage - 1);
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only
    }
#endif
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(data.data() + done, size - done);
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        done += n;
    }
    data.truncate(done);
    if (done == size) { // a file that grew meanwhile: the rest too
        const QByteArray rest = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return QByteArray();
        data += rest;
    }
    return data;
}

} // namespace varnel::sheet
