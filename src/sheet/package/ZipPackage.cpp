// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/package/ZipPackage.h"

#include "core/Errors.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include <isa-l/igzip_lib.h>
#include <zip.h>

namespace varnel::sheet {

namespace {

std::atomic<quint64> readAheads{0};

QString libzipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// A member inflated on a thread of its own into a few pieces that the reader empties in
// turn: the reader waits only when it has caught up with the inflating, the inflating
// only when every piece is full and unread. The bytes and the errors are open()'s.
class ReadAheadDevice final : public QIODevice
{
public:
    // Throws what open() throws for the member, once the thread has tried to open it.
    ReadAheadDevice(const QByteArray& bytes, const QString& name, qint64 cap)
    {
        m_worker = std::thread([this, bytes, name, cap] { inflate(bytes, name, cap); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_opened; });
        if (m_openError) {
            lock.unlock();
            m_worker.join();
            std::rethrow_exception(m_openError);
        }
        ++readAheads;
    }

    ~ReadAheadDevice() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_worker.join();
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::unique_lock lock(m_mutex);
        qint64 copied = 0;
        while (copied < maxSize) {
            if (m_filled == 0) {
                if (copied > 0)
                    break; // what is here now, rather than a wait for more
                if (m_ended) {
                    if (m_error.isEmpty())
                        return 0;
                    setErrorString(m_error);
                    return -1;
                }
                m_changed.wait(lock, [this] { return m_filled > 0 || m_ended; });
                continue;
            }
            // A filled piece is the reader's until it hands it back: copied unlocked.
            Piece& piece = m_pieces[m_first];
            const qint64 n = std::min(maxSize - copied, piece.size - m_offset);
            lock.unlock();
            std::memcpy(data + copied, piece.bytes.data() + m_offset, std::size_t(n));
            lock.lock();
            copied += n;
            m_offset += n;
            if (m_offset == piece.size) {
                m_offset = 0;
                m_first = (m_first + 1) % pieceCount;
                --m_filled;
                m_changed.notify_all();
            }
        }
        return copied;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr int pieceCount = 4;
    static constexpr qint64 pieceSize = qint64(256) << 10;
    struct Piece
    {
        std::vector<char> bytes = std::vector<char>(std::size_t(pieceSize));
        qint64 size = 0;
    };

    void inflate(const QByteArray& bytes, const QString& name, qint64 cap)
    {
        std::optional<ZipPackage> zip;
        std::unique_ptr<QIODevice> member;
        try {
            zip.emplace(bytes);
            member = zip->open(name, cap);
        } catch (...) {
            m_openError = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_opened = true;
        }
        m_changed.notify_all();
        if (m_openError)
            return;
        for (;;) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || m_filled < pieceCount; });
                if (m_stopping)
                    return;
                piece = &m_pieces[(m_first + m_filled) % pieceCount];
            }
            // An empty piece is the inflating's until it is handed over: filled unlocked.
            qint64 size = 0;
            bool ended = false;
            QString error;
            while (size < pieceSize) {
                const qint64 n = member->read(piece->bytes.data() + size, pieceSize - size);
                if (n <= 0) {
                    ended = true;
                    if (n < 0)
                        error = member->errorString();
                    break;
                }
                size += n;
            }
            {
                const std::lock_guard lock(m_mutex);
                piece->size = size;
                ++m_filled;
                m_ended = ended;
                m_error = error;
            }
            m_changed.notify_all();
            if (ended)
                return;
        }
    }

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Piece, pieceCount> m_pieces;
    int m_first = 0;  // the piece the reader is at
    int m_filled = 0; // pieces handed over and not yet emptied, from m_first on
    qint64 m_offset = 0;
    bool m_opened = false;
    std::exception_ptr m_openError;
    bool m_ended = false; // the last piece is handed over; m_error says whether the member failed
    QString m_error;
    bool m_stopping = false;
};

} // namespace

bool secondProcessorAvailable()
{
    return QThread::idealThreadCount() > 1; // the processors this process may run on
}

quint64 readAheadsStarted()
{
    return readAheads;
}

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

std::unique_ptr<QIODevice> ZipPackage::open(const QString& name, qint64 cap, Inflater inflater) const
{
    const qint64 index = locate(name);
    if (index < 0)
        throw Error(QStringLiteral("Falta a parte %1").arg(name));
    // A deflated member that is not encrypted is inflated here; libzip opens every other
    // one, and says why it cannot. It also takes a member of no deflated bytes at all,
    // which it gives as empty, whatever its CRC.
    zip_stat_t stat;
    constexpr zip_uint64_t known = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_COMP_SIZE;
    if (inflater == Inflater::IsaL && zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) == 0 &&
        (stat.valid & known) == known && stat.comp_method == ZIP_CM_DEFLATE &&
        stat.encryption_method == ZIP_EM_NONE && stat.comp_size > 0) {
        if (zip_file_t* deflated = zip_fopen_index(m_archive, zip_uint64_t(index), ZIP_FL_COMPRESSED)) {
            const auto crc = (stat.valid & ZIP_STAT_CRC) ? std::optional<quint32>(stat.crc) : std::nullopt;
            auto device = std::make_unique<ZipMemberDevice>(deflated, name, cap, crc);
            device->open(QIODevice::ReadOnly);
            return device;
        }
    }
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

std::unique_ptr<QIODevice> ZipPackage::openReadAhead(const QString& name, qint64 cap) const
{
    std::unique_ptr<QIODevice> device;
    try {
        device = std::make_unique<ReadAheadDevice>(m_data, name, cap);
    } catch (const std::system_error&) {
        return open(name, cap); // no thread to be had
    }
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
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

// ISA-L's state and the deflated bytes read so far, which it inflates from.
struct ZipMemberDevice::Inflating
{
    explicit Inflating(std::optional<quint32> recordedCrc) : recordedCrc(recordedCrc)
    {
        isal_inflate_init(&state);
        state.crc_flag = ISAL_GZIP_NO_HDR; // raw deflate, with the CRC-32 of what it gives
    }

    inflate_state state;
    std::array<unsigned char, 65536> input;
    std::optional<quint32> recordedCrc;
    bool inputEnded = false;
    bool finished = false;
};

ZipMemberDevice::ZipMemberDevice(zip_file* file, QString name, qint64 cap)
    : m_file(file), m_name(std::move(name)), m_cap(cap)
{
}

ZipMemberDevice::ZipMemberDevice(zip_file* deflated, QString name, qint64 cap, std::optional<quint32> recordedCrc)
    : m_file(deflated), m_inflating(std::make_unique<Inflating>(recordedCrc)), m_name(std::move(name)), m_cap(cap)
{
}

ZipMemberDevice::~ZipMemberDevice()
{
    zip_fclose(m_file);
}

qint64 ZipMemberDevice::fail(const QString& why)
{
    m_failed = true;
    setErrorString(QStringLiteral("A parte %1 está danificada: %2").arg(m_name, why));
    return -1;
}

qint64 ZipMemberDevice::readData(char* data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    const qint64 n = m_inflating ? inflate(data, maxSize) : qint64(zip_fread(m_file, data, zip_uint64_t(maxSize)));
    if (n < 0)
        return m_failed ? -1 : fail(QString::fromUtf8(zip_file_strerror(m_file)));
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

// Up to maxSize inflated bytes, 0 at the end, or -1 (having failed, or with libzip's error).
qint64 ZipMemberDevice::inflate(char* data, qint64 maxSize)
{
    Inflating& inflating = *m_inflating;
    inflate_state& state = inflating.state;
    if (inflating.finished || maxSize <= 0) // with no room, ISA-L would not move
        return 0;
    state.next_out = reinterpret_cast<uint8_t*>(data);
    state.avail_out = uint32_t(std::min<qint64>(maxSize, qint64(1) << 30));
    for (;;) {
        if (state.avail_in == 0 && !inflating.inputEnded) {
            const zip_int64_t n = zip_fread(m_file, inflating.input.data(), inflating.input.size());
            if (n < 0)
                return -1;
            inflating.inputEnded = n == 0;
            state.next_in = inflating.input.data();
            state.avail_in = uint32_t(n);
        }
        if (isal_inflate(&state) < 0)
            return fail(QStringLiteral("os dados comprimidos são inválidos"));
        const qint64 produced = reinterpret_cast<char*>(state.next_out) - data;
        if (state.block_state == ISAL_BLOCK_FINISH) {
            inflating.finished = true;
            // The CRC only, as libzip checks: a size recorded wrong over the right bytes
            // does not stop a member.
            if (inflating.recordedCrc && *inflating.recordedCrc != state.crc)
                return fail(QStringLiteral("o CRC dos dados não confere com o registrado no pacote"));
            return produced;
        }
        if (produced > 0)
            return produced;
        if (inflating.inputEnded && state.avail_in == 0) {
            // Bytes that stop before the stream's last block (a writer that flushed but never
            // finished) make a member as far as they go, as libzip takes them, when what
            // they gave matches the CRC.
            inflating.finished = true;
            if (inflating.recordedCrc && *inflating.recordedCrc != state.crc)
                return fail(QStringLiteral("os dados comprimidos terminam antes do fim"));
            return 0;
        }
    }
}

} // namespace varnel::sheet
