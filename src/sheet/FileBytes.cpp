// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/FileBytes.h"

#include <algorithm>
#include <sys/mman.h>

namespace varnel::sheet {

namespace {

// Appends what is left of the file to `data`, until the end or one byte past `cap`.
bool readRest(QFile& file, QByteArray& data, qint64 cap)
{
    constexpr qint64 chunk = qint64(1) << 20;
    while (data.size() <= cap) {
        const qint64 done = data.size();
        const qint64 want = std::min(chunk, cap + 1 - done);
        data.resize(done + want);
        const qint64 n = file.read(data.data() + done, want);
        if (n < 0)
            return false;
        data.truncate(done + n);
        if (n == 0) // the end; a pipe's read waits for its writer
            break;
    }
    return true;
}

} // namespace

QByteArray readWholeFile(QFile& file, qint64 cap)
{
    const qint64 size = std::min(file.size(), cap + 1);
    if (size <= 0) { // size unknown (a pipe, a device) or empty
        QByteArray data;
        if (!readRest(file, data, cap))
            return QByteArray();
        return data;
    }
    QByteArray data(size, Qt::Uninitialized);
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = quintptr(2) << 20;
    if (size >= qint64(2 * hugePage)) {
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
    if (done < size || done > cap)
        return data;
    // A file that grew meanwhile: the rest too. Looked for in a small buffer first, since
    // growing `data` for it would copy the whole file once more.
    char more[4096];
    const qint64 extra = file.read(more, qint64(sizeof more));
    if (extra < 0)
        return QByteArray();
    if (extra > 0) {
        data.append(more, extra);
        if (!readRest(file, data, cap))
            return QByteArray();
    }
    return data;
}

} // namespace varnel::sheet
