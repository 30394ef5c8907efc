// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/WorkbookFile.h"

#include "core/Errors.h"
#include "sheet/FileBytes.h"
#include "sheet/ReadLimits.h"
#include "sheet/csv/CsvWorkbook.h"
#include "sheet/package/OdsWorkbook.h"
#include "sheet/package/XlsxWorkbook.h"
#include "sheet/package/ZipPackage.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace varnel::sheet {

namespace {

// Opens a workbook from a path or from bytes, choosing the reader by content and never by the
// file's extension. openWorkbook checks the path, reads the bytes under a size cap and passes them
// to readWorkbook, which tells the formats apart by their leading bytes and leaves zip files to
// readPackage. Failures while parsing come back with the path added.
Error tooLargeFile(const QString& shown, qint64 cap)
{
    return Error(QStringLiteral("O arquivo \"%1\" tem mais de %2 MB, mais do que uma pasta de trabalho pode ter.")
                     .arg(shown, limits::countText(cap >> 20)),
                 ErrorKind::TooLarge);
}

bool startsWith(const QByteArray& data, QByteArrayView prefix)
{
    // The size is compared first because first() requires that many bytes to be there.
    return data.size() >= prefix.size() && QByteArrayView(data).first(prefix.size()) == prefix;
}

Workbook readPackage(QByteArray data)
{
    const ZipPackage zip(std::move(data));
    // Tested before `mimetype`, so a package holding both entries is read as .xlsx.
    if (zip.contains(QStringLiteral("[Content_Types].xml")))
        return XlsxReader::read(zip);
    if (zip.contains(QStringLiteral("mimetype"))) {
        const QByteArray type = zip.read(QStringLiteral("mimetype"), 1024).trimmed();
        if (type == "application/vnd.oasis.opendocument.spreadsheet" ||
            type == "application/vnd.oasis.opendocument.spreadsheet-template")
            return OdsReader::read(zip);
        // The prefix is 35 characters long, so mid(35) leaves the subtype: "text" for a text
        // document.
        if (type.startsWith("application/vnd.oasis.opendocument."))
            throw Error(QStringLiteral("O arquivo é um documento OpenDocument do tipo %1, não uma planilha")
                            .arg(QString::fromLatin1(type.mid(35))));
    }
    throw Error(
        QStringLiteral("O arquivo é um arquivo zip, mas não uma pasta de trabalho (.xlsx, .xlsm ou .ods)"));
}

} // namespace

Workbook readWorkbook(QByteArray data)
{
    // The binary signatures come before the NUL test below, which would otherwise turn such files
    // away as not being text.
    if (startsWith(data, QByteArrayView(CompoundFile::signature, 8)))
        return XlsReader::read(std::move(data));
    if (startsWith(data, "PK\x03\x04") || startsWith(data, "PK\x05\x06"))
        return readPackage(std::move(data));
    if (data.isEmpty())
        throw Error(QStringLiteral("O arquivo está vazio"));
    // Text has no NUL bytes unless it is UTF-16, which must then say so with its BOM.
    if (!startsWith(data, "\xFF\xFE") && !startsWith(data, "\xFE\xFF") && data.contains('\0'))
        throw Error(QStringLiteral(
            "O arquivo não é uma pasta de trabalho (.xls, .xlsx, .xlsm, .ods) nem texto (.csv)"));
    return CsvReader::read(std::move(data));
}

Workbook openWorkbook(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("O arquivo \"%1\" não existe").arg(shown));
    if (info.isDir())
        throw Error(QStringLiteral("\"%1\" é uma pasta do sistema, não um arquivo de planilha").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo \"%1\" não pode ser aberto: %2").arg(shown, file.errorString()));
    // A pipe or a device gives no size (0): its bytes are counted as they come.
    const qint64 cap = file.size() > 0 ? limits::maxFileBytes : limits::maxUnsizedFileBytes;
    if (file.size() > cap)
        throw tooLargeFile(shown, cap);
    QByteArray data = readWholeFile(file, cap);
    // Checked before parsing, so that a read cut short is reported as such and not as a damaged
    // workbook.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("O arquivo \"%1\" não pode ser lido: %2").arg(shown, file.errorString()));
    // Checked again on the bytes in hand: a pipe passes the first check with its size of 0, and a
    // file may grow while it is read.
    if (data.size() > cap)
        throw tooLargeFile(shown, cap);
    file.close();
    try {
        return readWorkbook(std::move(data));
    } catch (const Error& e) {
        // Only errors from readWorkbook are wrapped, as those above already name the file. The
        // kind is carried over so that callers can still tell it. Both texts go in through one
        // arg() call, so a "%2" within the path is left alone.
        throw Error(QStringLiteral("Não foi possível ler \"%1\". %2").arg(shown, e.message()), e.kind());
    }
}

} // namespace varnel::sheet
