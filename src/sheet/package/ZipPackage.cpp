#include "sheet/package/ZipPackage.h"

#include "core/Errors.h"

#include <algorithm>
#include <zip.h>

namespace varnel::sheet {

namespace {

QString libzipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

ZipPackage::ZipPackage(QByteArray data) : m_data(std::move(data))
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(m_data.constData(), zip_uint64_t(m_data.size()), 0, &error);
    if (source)
        m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_archive) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        throw Error(QStringLiteral("O pacote zip está danificado: %1").arg(text));
    }
    zip_error_fini(&error);
}

ZipPackage::~ZipPackage()
{
    if (m_archive)
        zip_discard(m_archive);
}

qint64 ZipPackage::locate(const QString& name) const
{
    return zip_name_locate(m_archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
}

qint64 ZipPackage::recordedSize(const QString& name) const
{
    const qint64 index = locate(name);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    // The archive's word only as far as the compressed bytes present can back it: deflate
    // makes at most 1,032 bytes of one.
    zip_uint64_t size = std::min<zip_uint64_t>(stat.size, zip_uint64_t(1) << 40);
    if (stat.valid & ZIP_STAT_COMP_SIZE)
        size = std::min<zip_uint64_t>(size, std::max<zip_uint64_t>(stat.comp_size, 1) * 1032);
    return qint64(size);
}

bool ZipPackage::contains(const QString& name) const
{
    return locate(name) >= 0;
}

std::unique_ptr<QIODevice> ZipPackage::open(const QString& name, qint64 cap) const
{
    const qint64 index = locate(name);
    if (index < 0)
        throw Error(QStringLiteral("Falta a parte %1").arg(name));
    zip_file_t* file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw Error(
                QStringLiteral("A parte %1 está criptografada (protegida por senha) e não pode ser lida")
                    .arg(name));
        if (code == ZIP_ER_COMPNOTSUPP)
            throw Error(
                QStringLiteral("A parte %1 está comprimida com um método que não pode ser lido").arg(name));
        throw Error(QStringLiteral("A parte %1 não pode ser aberta: %2").arg(name, libzipText(code)));
    }
    auto device = std::make_unique<ZipMemberDevice>(file, name, cap);
    device->open(QIODevice::ReadOnly);
    return device;
}

QByteArray ZipPackage::read(const QString& name, qint64 cap) const
{
    const auto device = open(name, cap);
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n < 0)
            throw Error(device->errorString());
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

ZipMemberDevice::ZipMemberDevice(zip_file* file, QString name, qint64 cap)
    : m_file(file), m_name(std::move(name)), m_cap(cap)
{
}

ZipMemberDevice::~ZipMemberDevice()
{
    zip_fclose(m_file);
}

qint64 ZipMemberDevice::readData(char* data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
    if (n < 0) {
        m_failed = true;
        setErrorString(QStringLiteral("A parte %1 está danificada: %2")
                           .arg(m_name, QString::fromUtf8(zip_file_strerror(m_file))));
        return -1;
    }
    m_total += n;
    if (m_total > m_cap) {
        m_failed = true;
        setErrorString(QStringLiteral("A parte %1 descomprimida passa de %2 MB, grande demais para ser lida")
                           .arg(m_name)
                           .arg(m_cap >> 20));
        return -1;
    }
    return n;
}

} // namespace varnel::sheet
