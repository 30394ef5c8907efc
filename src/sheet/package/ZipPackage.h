// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QIODevice>
#include <QString>

struct zip;
struct zip_file;

namespace varnel::sheet {

// A zip package held in memory (.xlsx, .xlsm, .ods), read through libzip. Members are
// streamed, never inflated whole, and each is capped so that a small file cannot inflate
// without bound. Errors are varnel::Error naming the member.
class ZipPackage
{
public:
    // Who inflates a deflated member: ISA-L, about three times as fast as zlib, which is
    // what libzip uses; libzip itself is kept as the reference the other is held to. Either
    // way the member must match the CRC-32 the archive records.
    enum class Inflater { IsaL, Libzip };

    // An inflated member larger than this is refused: a full worksheet of 1,048,576 rows
    // stays well below it.
    static constexpr qint64 defaultMemberCap = qint64(2) << 30;

    // Throws when the bytes are not a readable zip archive.
    explicit ZipPackage(QByteArray data);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Part names compare without regard to case, as package part names do.
    bool contains(const QString& name) const;
    // A whole small member (the mimetype, relationships); throws when missing or over `cap`.
    QByteArray read(const QString& name, qint64 cap) const;
    // A device over the inflated bytes of a member; throws when the member is missing or
    // cannot be opened (encrypted, unknown compression).
    std::unique_ptr<QIODevice> open(const QString& name, qint64 cap = defaultMemberCap,
                                    Inflater inflater = Inflater::IsaL) const;
    // As open(), the same bytes and errors, but inflated ahead on a thread of its own (with
    // a package of its own over the same bytes: libzip's archives are not shared between
    // threads) while the caller reads what is ready. A plain open() when no thread can be
    // had. Pays only for a large member, and only with a second processor to run on.
    std::unique_ptr<QIODevice> openReadAhead(const QString& name, qint64 cap = defaultMemberCap) const;
    // The inflated size the archive records for a member (0 when unknown), at most what its
    // compressed bytes can inflate to; a hint only.
    qint64 recordedSize(const QString& name) const;
    // The archive's bytes, shared: another package over them reads on another thread.
    const QByteArray& bytes() const { return m_data; }

private:
    qint64 locate(const QString& name) const;

    QByteArray m_data;
    zip* m_archive = nullptr;
};

// Whether this process may run on more than one processor, so that work moved to another
// thread runs beside the caller's rather than in turns with it.
bool secondProcessorAvailable();

// How many members have been inflated ahead on a thread of their own so far in this
// process: how a test tells that a part went that way.
quint64 readAheadsStarted();

// The sequential device open() returns. After a read error, errorString() says what went
// wrong and failed() is true, so that a parser that saw a truncated stream can report the
// cause rather than the symptom.
class ZipMemberDevice : public QIODevice
{
public:
    // Over the bytes libzip gives of a member: inflated by it, or stored as they are.
    ZipMemberDevice(zip_file* file, QString name, qint64 cap);
    // Over a deflated member's own bytes (opened with ZIP_FL_COMPRESSED), inflated here by
    // ISA-L and then held to the CRC-32 the archive records, when it records one.
    ZipMemberDevice(zip_file* deflated, QString name, qint64 cap, std::optional<quint32> recordedCrc);
    ~ZipMemberDevice() override;
    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    const QString& name() const { return m_name; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Inflating;
    qint64 inflate(char* data, qint64 maxSize);
    qint64 fail(const QString& why);

    zip_file* m_file;
    std::unique_ptr<Inflating> m_inflating; // with the ISA-L constructor
    QString m_name;
    qint64 m_cap;
    qint64 m_total = 0;
    bool m_failed = false;
};

} // namespace varnel::sheet
