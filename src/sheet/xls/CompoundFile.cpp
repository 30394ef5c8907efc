// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/xls/CompoundFile.h"

#include "sheet/xls/ByteReading.h"

#include <algorithm>
#include <cstring>

namespace varnel::sheet {

namespace {

// Reads a compound file, a small file system of linked sectors packed into one file. The
// constructor checks the header, then loads the allocation table, the directory and the mini
// stream, in that order because each step needs the one before. Afterwards rootStream looks a name
// up in the directory and reads the stream from ordinary sectors or from the mini stream,
// depending on its size. Sector numbers come from the file, so chain refuses loops and numbers
// outside its table, sector refuses offsets past the end, and inconsistencies found are thrown as
// Damaged errors.
constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 freeSector = 0xFFFFFFFF;
// The same value as freeSector, but it marks an absent link in the directory tree.
constexpr quint32 noStream = 0xFFFFFFFF;
// The list starts at 0x4C, and 109 entries of 4 bytes fill the header up to byte 512.
constexpr quint32 headerDifatEntries = 109;
constexpr int directoryEntrySize = 128;

} // namespace

CompoundFile::CompoundFile(QByteArray data) : m_data(std::move(data))
{
    // The size is tested first, so that the comparison and the fixed header offsets below stay
    // inside the data.
    if (m_data.size() < 512 || std::memcmp(m_data.constData(), signature, 8) != 0)
        throwDamaged(QStringLiteral("the compound-file header is missing"));
    const char* header = m_data.constData();
    if (readU16(header + 0x1C) != 0xFFFE)
        throwDamaged(QStringLiteral("unknown byte order in the compound-file header"));
    m_sectorShift = readU16(header + 0x1E);
    // Only sectors of 512 and 4096 bytes are accepted. The check must come before the shift that
    // computes the size.
    if (m_sectorShift != 9 && m_sectorShift != 12)
        throwDamaged(QStringLiteral("unsupported sector size 2^%1").arg(m_sectorShift));
    m_sectorSize = 1u << m_sectorShift;
    if (readU16(header + 0x20) != 6)
        throwDamaged(QStringLiteral("unsupported mini sector size"));
    // The header takes up one whole sector, and sectorCount subtracts that from the file size; a
    // shorter file would make the unsigned result wrap around.
    if (quint64(m_data.size()) < m_sectorSize)
        throwDamaged(QStringLiteral("the file ends inside the compound-file header"));

    readFat(readU32(header + 0x2C), readU32(header + 0x44), readU32(header + 0x48));

    // Directory: a chain of sectors of 128-byte entries; its length is only known from the chain.
    const quint32 firstDirectory = readU32(header + 0x30);
    // A chain that visits no sector twice cannot be longer than the table, so the table's size
    // serves as the limit.
    const std::vector<quint32> directorySectors = chain(m_fat, firstDirectory, m_fat.size(), "directory");
    if (directorySectors.empty())
        throwDamaged(QStringLiteral("the directory is missing"));
    m_entries.reserve(directorySectors.size() * (m_sectorSize / directoryEntrySize));
    for (quint32 s : directorySectors) {
        const QByteArrayView bytes = sector(s, "directory");
        if (bytes.size() < qsizetype(m_sectorSize))
            throwDamaged(QStringLiteral("the file ends inside the directory"));
        for (quint32 off = 0; off < m_sectorSize; off += directoryEntrySize) {
            const char* p = bytes.data() + off;
            Entry e;
            // The length counts bytes including the final zero character: "Workbook" is stored as
            // 18, which gives 9 - 1 = 8 characters. The cap of 64 is the size of the name field.
            const int nameBytes = qMin<int>(readU16(p + 0x40), 64);
            const int nameChars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
            e.name.reserve(nameChars);
            for (int i = 0; i < nameChars; ++i)
                e.name.append(QChar(readU16(p + 2 * i)));
            e.type = quint8(p[0x42]);
            e.left = readU32(p + 0x44);
            e.right = readU32(p + 0x48);
            e.child = readU32(p + 0x4C);
            e.start = readU32(p + 0x74);
            // Version 3 files may leave garbage in the high half of the size.
            e.size = m_sectorShift == 9 ? readU32(p + 0x78) : readU64(p + 0x78);
            m_entries.push_back(std::move(e));
        }
    }
    // There is at least one entry, since each full directory sector yields four or more. The
    // reference stays valid because the vector no longer grows.
    const Entry& root = m_entries.front();
    if (root.type != 5)
        throwDamaged(QStringLiteral("the directory has no root entry"));

    // The mini FAT and the mini stream (kept in the root entry's sectors) hold the small streams.
    const quint32 firstMiniFat = readU32(header + 0x3C);
    // Without a mini FAT both members stay empty, and a later read of a small stream that is not
    // empty throws.
    if (firstMiniFat != endOfChain && firstMiniFat != freeSector && root.size > 0) {
        for (quint32 s : chain(m_fat, firstMiniFat, m_fat.size(), "mini FAT")) {
            const QByteArrayView bytes = sector(s, "mini FAT");
            // The last sector of the file may be cut short; its whole entries are still taken.
            for (qsizetype off = 0; off + 4 <= bytes.size(); off += 4)
                m_miniFat.push_back(readU32(bytes.data() + off));
        }
        m_miniStream = readFromSectors(root.start, root.size, "mini stream");
    }
    m_miniCutoff = readU32(header + 0x38);
}

quint32 CompoundFile::sectorCount() const
{
    // The header is not counted, and a partial last sector is. With 512-byte sectors a file of
    // 1300 bytes has 788 left, so 2 sectors. The cap keeps the result below the special sector
    // values.
    const quint64 afterHeader = quint64(m_data.size()) - m_sectorSize;
    return quint32(qMin<quint64>((afterHeader + m_sectorSize - 1) / m_sectorSize, 0xFFFFFFF0u));
}

void CompoundFile::readFat(quint32 fatSectorCount, quint32 firstDifat, quint32 difatCount)
{
    // A FAT sector describes sectorSize / 4 sectors; more FAT sectors than the file has
    // sectors cannot be right.
    if (fatSectorCount == 0 || fatSectorCount > sectorCount())
        throwDamaged(QStringLiteral("the sector allocation table has an impossible size"));

    std::vector<quint32> fatSectors;
    fatSectors.reserve(fatSectorCount);
    const char* header = m_data.constData();
    // The header's own list is enough for 109 table sectors. With 512-byte sectors each describes
    // 128 sectors, so this covers about 7 MB.
    for (quint32 i = 0; i < headerDifatEntries && fatSectors.size() < fatSectorCount; ++i)
        fatSectors.push_back(readU32(header + 0x4C + 4 * i));

    // Larger files continue the list in DIFAT sectors: all entries but the last name FAT
    // sectors, the last names the next DIFAT sector.
    quint32 difat = firstDifat;
    std::vector<bool> seen(sectorCount(), false);
    for (quint32 n = 0; fatSectors.size() < fatSectorCount; ++n) {
        // Each round must name a new sector inside the file and stay within the header's count, so
        // a circular list cannot keep the loop running. The end marker fails the range test too,
        // since it is reached only when entries are still missing.
        if (n >= difatCount || difat >= seen.size() || seen[difat])
            throwDamaged(QStringLiteral("the list of allocation-table sectors is broken"));
        seen[difat] = true;
        const QByteArrayView bytes = sector(difat, "DIFAT");
        if (bytes.size() < qsizetype(m_sectorSize))
            throwDamaged(QStringLiteral("the file ends inside the list of allocation-table sectors"));
        // A 512-byte sector holds 127 table entries and one link.
        const quint32 perSector = m_sectorSize / 4 - 1;
        for (quint32 i = 0; i < perSector && fatSectors.size() < fatSectorCount; ++i)
            fatSectors.push_back(readU32(bytes.data() + 4 * i));
        difat = readU32(bytes.data() + 4 * perSector);
    }

    m_fat.reserve(size_t(fatSectorCount) * (m_sectorSize / 4));
    // The position in m_fat is the sector number, so the table sectors must be appended in list
    // order. With 512-byte sectors, sector 300 is entry 44 of the third one.
    for (quint32 s : fatSectors) {
        const QByteArrayView bytes = sector(s, "sector allocation table");
        if (bytes.size() < qsizetype(m_sectorSize))
            throwDamaged(QStringLiteral("the file ends inside the sector allocation table"));
        for (quint32 off = 0; off < m_sectorSize; off += 4)
            m_fat.push_back(readU32(bytes.data() + off));
    }
}

// Follows the links from start until the end marker or maxLength, whichever comes first. A short
// result is not an error here; callers that know the length compare it themselves. With maxLength
// 0 the start is not even looked at, which lets empty streams have a meaningless one.
std::vector<quint32> CompoundFile::chain(const std::vector<quint32>& table, quint32 start, size_t maxLength,
                                         const char* what) const
{
    std::vector<quint32> result;
    std::vector<bool> seen(table.size(), false);
    // The link is read only after the body has checked that s lies inside the table.
    for (quint32 s = start; s != endOfChain && result.size() < maxLength; s = table[s]) {
        if (s >= table.size())
            throwDamaged(
                QStringLiteral("the %1 refers to a sector outside the file").arg(QLatin1String(what)));
        if (seen[s])
            throwDamaged(QStringLiteral("the sector chain of the %1 loops").arg(QLatin1String(what)));
        seen[s] = true;
        result.push_back(s);
    }
    return result;
}

QByteArrayView CompoundFile::sector(quint32 index, const char* what) const
{
    // Sector 0 begins after the header, hence the + 1. The index is widened first because the
    // shifted value can exceed 32 bits.
    const quint64 offset = (quint64(index) + 1) << m_sectorShift;
    if (offset >= quint64(m_data.size()))
        throwDamaged(
            QStringLiteral("the %1 refers to a sector past the end of the file").arg(QLatin1String(what)));
    // The last sector of a file may be incomplete, so the view can be shorter than a sector;
    // callers that need all of it check its size.
    const quint64 available = qMin<quint64>(m_sectorSize, quint64(m_data.size()) - offset);
    return QByteArrayView(m_data.constData() + offset, qsizetype(available));
}

QByteArray CompoundFile::readFromSectors(quint32 start, quint64 size, const char* what) const
{
    // Limits the allocation below to the size of the file, whatever the directory claims.
    if (size > quint64(m_data.size()))
        throwDamaged(QStringLiteral("the %1 is larger than the file").arg(QLatin1String(what)));
    // Rounds up: 1000 bytes in 512-byte sectors need 2.
    const size_t needed = size_t((size + m_sectorSize - 1) / m_sectorSize);
    const std::vector<quint32> sectors = chain(m_fat, start, needed, what);
    if (sectors.size() < needed)
        throwDamaged(QStringLiteral("the %1 is shorter than its recorded size").arg(QLatin1String(what)));
    // Writers usually store a stream in consecutive sectors: then it is a view of the file
    // instead of a copy, which spares a pass over a large workbook and its memory.
    const bool consecutive = std::adjacent_find(sectors.begin(), sectors.end(), [](quint32 a, quint32 b) {
                                 return b != a + 1;
                             }) == sectors.end();
    // The view does not own its bytes: it is valid only while the buffer of m_data lives
    // unchanged, so a caller that keeps the result longer needs a deep copy.
    if (consecutive && !sectors.empty()) {
        const quint64 offset = (quint64(sectors.front()) + 1) << m_sectorShift;
        // A stream that runs past the end of the file falls through to the copying loop, which
        // reports it.
        if (offset + size <= quint64(m_data.size()))
            return QByteArray::fromRawData(m_data.constData() + offset, qsizetype(size));
    }
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    quint64 done = 0;
    for (quint32 s : sectors) {
        const QByteArrayView bytes = sector(s, what);
        // The last sector gives only what is left: 1000 bytes are copied as 512 and 488.
        const quint64 take = qMin<quint64>(m_sectorSize, size - done);
        if (quint64(bytes.size()) < take)
            throwDamaged(QStringLiteral("the file ends inside the %1").arg(QLatin1String(what)));
        std::memcpy(out.data() + done, bytes.data(), size_t(take));
        done += take;
    }
    return out;
}

QByteArray CompoundFile::readFromMiniStream(quint32 start, quint64 size) const
{
    if (size > quint64(m_miniStream.size()))
        throwDamaged(QStringLiteral("a small stream is larger than the mini stream"));
    const size_t needed = size_t((size + m_miniSectorSize - 1) / m_miniSectorSize);
    const std::vector<quint32> sectors = chain(m_miniFat, start, needed, "mini stream");
    if (sectors.size() < needed)
        throwDamaged(QStringLiteral("a small stream is shorter than its recorded size"));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    quint64 done = 0;
    for (quint32 s : sectors) {
        // The mini stream has no header of its own, so mini sector 0 starts at offset 0, unlike in
        // sector. The bytes are copied, so this result does not depend on the object's lifetime.
        const quint64 offset = quint64(s) * m_miniSectorSize;
        const quint64 take = qMin<quint64>(m_miniSectorSize, size - done);
        if (offset + take > quint64(m_miniStream.size()))
            throwDamaged(QStringLiteral("a small stream lies past the end of the mini stream"));
        std::memcpy(out.data() + done, m_miniStream.constData() + offset, size_t(take));
        done += take;
    }
    return out;
}

// Follows only the left and right links, so streams inside nested storages are not found. The
// pointer refers into m_entries and is null when no stream has the name.
const CompoundFile::Entry* CompoundFile::findRootStream(const QString& name) const
{
    // The children of a storage form a binary tree through left/right links; walk it with
    // an explicit stack and refuse to visit an entry twice.
    std::vector<bool> seen(m_entries.size(), false);
    std::vector<quint32> pending{m_entries.front().child};
    while (!pending.empty()) {
        const quint32 index = pending.back();
        pending.pop_back();
        if (index == noStream)
            continue;
        if (index >= m_entries.size() || seen[index])
            throwDamaged(QStringLiteral("the directory tree is broken"));
        seen[index] = true;
        const Entry& e = m_entries[index];
        // Type 2 is a stream; a storage with the same name is passed over. The walk visits both
        // sides and so does not rely on the tree being sorted.
        if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return nullptr;
}

std::optional<QByteArray> CompoundFile::rootStream(const QString& name) const
{
    const Entry* e = findRootStream(name);
    if (!e)
        return std::nullopt;
    // A stream exactly as large as the cutoff is stored in ordinary sectors. The start numbers of
    // the two kinds count different units, so the wrong branch would read unrelated data.
    if (e->size < m_miniCutoff)
        return readFromMiniStream(e->start, e->size);
    return readFromSectors(e->start, e->size, "workbook stream");
}

// Reads no content, but throws like rootStream when the search meets a broken tree.
bool CompoundFile::hasRootStream(const QString& name) const
{
    return findRootStream(name) != nullptr;
}

} // namespace varnel::sheet
