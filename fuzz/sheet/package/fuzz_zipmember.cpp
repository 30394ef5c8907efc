// SPDX-License-Identifier: GPL-3.0-or-later
// ISA-L against libzip's own inflating, over any bytes taken as a member's deflated stream.
// The input is one byte that picks the read step, four bytes of a CRC, then the stream,
// laid out as the one member of a package. Where zlib inflates the stream whole within the
// cap, the member records the CRC of what zlib gives, so that the whole member must come
// through; otherwise the CRC from the input. Both inflaters must give the same bytes, or
// both fail, having given the start of one and the same stream. Over damaged bytes they
// may part in one way only: zlib and ISA-L find damage at different points (ISA-L takes
// some code sets zlib refuses; zlib may not have read far enough to see what ISA-L
// refuses, and libzip then takes what it has), so one may refuse what the other takes.
// The one that takes must give bytes that match the recorded CRC, and the other the start
// of them; and a stream zlib reads whole must pass ISA-L. Any other difference is a
// finding. Seed corpus: fuzz/corpus/zipmember.
#include "Harnesses.h"

#include "PackageBuilder.h"
#include "core/Errors.h"
#include "sheet/package/ZipPackage.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <zlib.h>

namespace {

using varnel::sheet::ZipPackage;

constexpr qint64 memberCap = qint64(1) << 20;

// The CRC-32 of the whole stream inflated by zlib, when it ends within the cap.
std::optional<quint32> zlibCrcOf(const QByteArray& deflated)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
    z.avail_in = uInt(deflated.size());
    uLong crc = crc32(0, nullptr, 0);
    qint64 total = 0;
    int result = Z_OK;
    unsigned char out[65536];
    while (result == Z_OK && total <= memberCap) {
        z.next_out = out;
        z.avail_out = sizeof out;
        result = inflate(&z, Z_NO_FLUSH);
        const auto got = uInt(sizeof out - z.avail_out);
        crc = crc32(crc, out, got);
        total += got;
        if (result == Z_BUF_ERROR && got == 0)
            break; // the stream stops short
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END || total > memberCap)
        return std::nullopt;
    return quint32(crc);
}

struct Reading
{
    QByteArray bytes;
    bool failed = false;
};

Reading readAll(const ZipPackage& zip, ZipPackage::Inflater inflater, qint64 step)
{
    Reading reading;
    try {
        const auto device = zip.open(QStringLiteral("m.xml"), memberCap, inflater);
        QByteArray buffer(step, '\0');
        for (;;) {
            const qint64 n = device->read(buffer.data(), step);
            if (n < 0) {
                reading.failed = true;
                break;
            }
            if (n == 0)
                break;
            reading.bytes.append(buffer.constData(), n);
        }
    } catch (const varnel::Error&) {
        reading.failed = true;
    }
    return reading;
}

} // namespace

bool fuzzZipMemberInflaters(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return true;
    static constexpr qint64 steps[] = {3, 61, 4096, 65536, qint64(1) << 20};
    const qint64 step = steps[data[0] % std::size(steps)];
    const QByteArray deflated(reinterpret_cast<const char*>(data + 5), qsizetype(size - 5));
    const std::optional<quint32> zlibCrc = zlibCrcOf(deflated);
    const quint32 crc = zlibCrc.value_or(qFromLittleEndian<quint32>(data + 1));

    namespace zip = varnel::fuzz::zip;
    const auto packed = quint32(deflated.size());
    const QByteArray local = zip::header(false, "m.xml", zip::Deflated, crc, packed, 0);
    const QByteArray central = zip::header(true, "m.xml", zip::Deflated, crc, packed, 0);
    const QByteArray package =
        local + deflated + central + zip::end(1, quint32(central.size()), quint32(local.size() + deflated.size()));
    const ZipPackage archive(package);

    const Reading byIsal = readAll(archive, ZipPackage::Inflater::IsaL, step);
    const Reading byLibzip = readAll(archive, ZipPackage::Inflater::Libzip, step);
    if (byIsal.failed != byLibzip.failed) {
        if (byIsal.failed && zlibCrc)
            return false;
        const Reading& took = byIsal.failed ? byLibzip : byIsal;
        const Reading& refused = byIsal.failed ? byIsal : byLibzip;
        return crc32(0, reinterpret_cast<const Bytef*>(took.bytes.constData()), uInt(took.bytes.size())) == crc &&
               took.bytes.startsWith(refused.bytes);
    }
    if (!byIsal.failed)
        return byIsal.bytes == byLibzip.bytes;
    const qsizetype common = std::min(byIsal.bytes.size(), byLibzip.bytes.size());
    return byIsal.bytes.left(common) == byLibzip.bytes.left(common);
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzzZipMemberInflaters(data, size))
        std::abort();
    return 0;
}
#endif
