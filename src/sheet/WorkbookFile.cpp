#include "sheet/WorkbookFile.h"

#include "core/Errors.h"
#include "sheet/CompoundFile.h"
#include "sheet/CsvWorkbook.h"
#include "sheet/OdsWorkbook.h"
#include "sheet/XlsWorkbook.h"
#include "sheet/XlsxWorkbook.h"
#include "sheet/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mman.h>

namespace varnel::sheet {

namespace {

// The largest file read at all: a full .xlsx sheet is far smaller.
constexpr qint64 maxFileSize = qint64(1) << 31;

bool startsWith(const QByteArray& data, QByteArrayView prefix)
{
    return data.size() >= prefix.size() && QByteArrayView(data).first(prefix.size()) == prefix;
}

Workbook readPackage(QByteArray data)
{
    const ZipPackage zip(std::move(data));
    if (zip.contains(QStringLiteral("[Content_Types].xml")))
        return XlsxReader::read(zip);
    if (zip.contains(QStringLiteral("mimetype"))) {
        const QByteArray type = zip.read(QStringLiteral("mimetype"), 1024).trimmed();
        if (type == "application/vnd.oasis.opendocument.spreadsheet" ||
            type == "application/vnd.oasis.opendocument.spreadsheet-template")
            return OdsReader::read(zip);
        if (type.startsWith("application/vnd.oasis.opendocument."))
            throw Error(QStringLiteral("The file is an OpenDocument %1, not a spreadsheet")
                            .arg(QString::fromLatin1(type.mid(35))));
    }
    throw Error(QStringLiteral("The file is a zip archive, but not a workbook (.xlsx, .xlsm or .ods)"));
}

} // namespace

Workbook readWorkbook(QByteArray data)
{
    if (startsWith(data, QByteArrayView(CompoundFile::signature, 8)))
        return XlsReader::read(std::move(data));
    if (startsWith(data, "PK\x03\x04") || startsWith(data, "PK\x05\x06"))
        return readPackage(std::move(data));
    if (data.isEmpty())
        throw Error(QStringLiteral("The file is empty"));
    // Text has no NUL bytes unless it is UTF-16, which must then say so with its BOM.
    if (!startsWith(data, "\xFF\xFE") && !startsWith(data, "\xFE\xFF") && data.contains('\0'))
        throw Error(
            QStringLiteral("The file is neither a workbook (.xls, .xlsx, .xlsm, .ods) nor text (.csv)"));
    return CsvReader::read(data);
}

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

Workbook openWorkbook(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("The file \"%1\" does not exist").arg(shown));
    if (info.isDir())
        throw Error(QStringLiteral("\"%1\" is a folder, not a workbook file").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The file \"%1\" cannot be opened: %2").arg(shown, file.errorString()));
    if (file.size() > maxFileSize)
        throw Error(QStringLiteral("The file \"%1\" is too large to be a workbook").arg(shown));
    QByteArray data = readWholeFile(file);
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("The file \"%1\" cannot be read: %2").arg(shown, file.errorString()));
    file.close();
    try {
        return readWorkbook(std::move(data));
    } catch (const Error& e) {
        throw Error(QStringLiteral("Cannot read \"%1\". %2").arg(shown, e.message()));
    }
}

} // namespace varnel::sheet
