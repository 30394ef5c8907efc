#pragma once

// Builds small .xls files byte by byte for the cases no real writer produces on demand:
// 4096-byte sectors, extra DIFAT sectors, the mini stream, split strings, and damage.

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <vector>

namespace xlsbuild {

inline void putU16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

inline void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

inline void setU32(QByteArray& out, qsizetype at, quint32 v)
{
    qToLittleEndian(v, out.data() + at);
}

inline QByteArray record(quint16 type, const QByteArray& payload)
{
    QByteArray out;
    putU16(out, type);
    putU16(out, quint16(payload.size()));
    return out + payload;
}

inline QByteArray cellHeader(quint16 row, quint16 column)
{
    QByteArray out;
    putU16(out, row);
    putU16(out, column);
    putU16(out, 0x0F); // default cell format
    return out;
}

inline QByteArray bof(quint16 kind, quint16 version = 0x0600)
{
    QByteArray p;
    putU16(p, version);
    putU16(p, kind);
    putU32(p, 0);
    putU32(p, 0);
    putU32(p, 0);
    return record(0x0809, version == 0x0600 ? p : p.left(8));
}

inline QByteArray eof()
{
    return record(0x000A, {});
}

// RECALCID (workbook globals): the mark of a program that calculates the formulas it saves.
inline QByteArray recalcId()
{
    QByteArray p;
    putU16(p, 0x01C1);
    putU16(p, 0);
    putU32(p, 0x00018D54); // a calculation engine's build
    return record(0x01C1, p);
}

// FORMULA with a number as its stored result; 0x0002 in `flags` asks to calculate on load.
inline QByteArray numberFormula(quint16 row, quint16 column, double result, const QByteArray& tokens,
                                quint16 flags = 0)
{
    QByteArray p = cellHeader(row, column);
    char b[8];
    qToLittleEndian(result, b);
    p.append(b, 8);
    putU16(p, flags);
    putU32(p, 0);
    putU16(p, quint16(tokens.size()));
    p += tokens;
    return record(0x0006, p);
}

inline QByteArray number(quint16 row, quint16 column, double value)
{
    QByteArray p = cellHeader(row, column);
    char b[8];
    qToLittleEndian(value, b);
    p.append(b, 8);
    return record(0x0203, p);
}

inline QByteArray labelSst(quint16 row, quint16 column, quint32 index)
{
    QByteArray p = cellHeader(row, column);
    putU32(p, index);
    return record(0x00FD, p);
}

// BIFF8 workbook stream: globals (extra records first, then one BOUNDSHEET per sheet) and
// the sheet substreams. A sheet body holds the records between its BOF and EOF.
struct Sheet
{
    QString name;
    QByteArray body;
    quint8 type = 0;          // BOUNDSHEET type: 0 worksheet, 2 chart
    quint16 bofKind = 0x0010; // 0x0010 worksheet, 0x0020 chart
};

inline QByteArray workbookStream(const std::vector<Sheet>& sheets, const QByteArray& globals = {})
{
    auto boundSheet = [](const Sheet& s, quint32 offset) {
        QByteArray p;
        putU32(p, offset);
        p.append(char(0));
        p.append(char(s.type));
        p.append(char(s.name.size()));
        p.append(char(0)); // one byte a character
        p.append(s.name.toLatin1());
        return record(0x0085, p);
    };
    QByteArray head = bof(0x0005) + globals;
    qsizetype boundSize = 0;
    for (const Sheet& s : sheets)
        boundSize += boundSheet(s, 0).size();
    quint32 offset = quint32(head.size() + boundSize + eof().size());
    QByteArray bounds, bodies;
    for (const Sheet& s : sheets) {
        bounds += boundSheet(s, offset);
        const QByteArray body = bof(s.bofKind) + s.body + eof();
        bodies += body;
        offset += quint32(body.size());
    }
    return head + bounds + eof() + bodies;
}

inline QByteArray workbookStream(const QByteArray& firstSheetBody, const QByteArray& globals = {})
{
    return workbookStream(std::vector<Sheet>{{QStringLiteral("Sheet1"), firstSheetBody}}, globals);
}

struct CompoundOptions
{
    int sectorShift = 9;       // 9: 512-byte sectors (version 3); 12: 4096-byte sectors (version 4)
    bool useMiniStream = true; // false: pad small streams to 4096 bytes instead
    quint32 minFatSectors = 1; // more than 109 needs DIFAT sectors
    QString streamName = QStringLiteral("Workbook");
};

struct CompoundFile
{
    QByteArray bytes;
    quint32 sectorSize = 0;
    quint32 streamFirstSector = 0; // in the FAT, or in the mini FAT for a mini stream
    quint32 firstDifatSector = 0xFFFFFFFE;
    qsizetype fatOffset = 0;       // byte offset of the first FAT sector
    qsizetype directoryOffset = 0; // byte offset of the directory (entry 0 is the root)

    qsizetype sectorOffset(quint32 sector) const { return qsizetype(sector + 1) * sectorSize; }
    // Byte offset of FAT entry `index` (the FAT sectors are laid out one after the other).
    qsizetype fatEntryOffset(quint32 index) const { return fatOffset + 4 * qsizetype(index); }
    qsizetype entryOffset(int entry) const { return directoryOffset + 128 * entry; }
};

inline CompoundFile compoundFile(QByteArray stream, const CompoundOptions& options = {})
{
    // Without the mini stream a small stream is padded to 4096 bytes, as Excel does.
    if (!options.useMiniStream && stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    constexpr quint32 endOfChain = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, fatSect = 0xFFFFFFFD,
                      difSect = 0xFFFFFFFC;
    const quint32 size = 1u << options.sectorShift;
    const quint32 perSector = size / 4;
    auto sectorsFor = [size](qsizetype bytes) { return quint32((bytes + size - 1) / size); };

    const bool mini = options.useMiniStream && stream.size() < 4096;
    const quint32 miniSectors = mini ? quint32((stream.size() + 63) / 64) : 0;
    const quint32 miniFatSectors = mini ? sectorsFor(qsizetype(miniSectors) * 4) : 0;
    const quint32 miniContainerSectors = mini ? sectorsFor(qsizetype(miniSectors) * 64) : 0;
    const quint32 streamSectors = mini ? 0 : sectorsFor(stream.size());
    const quint32 directorySectors = 1;
    const quint32 dataSectors = directorySectors + miniFatSectors + miniContainerSectors + streamSectors;

    quint32 fatSectors = options.minFatSectors, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > 109 ? (fatSectors - 109 + perSector - 2) / (perSector - 1) : 0;
        const quint32 total = fatSectors + difatSectors + dataSectors;
        if (fatSectors * perSector >= total)
            break;
        ++fatSectors;
    }

    std::vector<quint32> fat(size_t(fatSectors) * perSector, freeSect);
    quint32 next = 0;
    auto allocateChain = [&](quint32 count) {
        const quint32 first = count ? next : endOfChain;
        for (quint32 i = 0; i < count; ++i, ++next)
            fat[next] = i + 1 < count ? next + 1 : endOfChain;
        return first;
    };
    const quint32 firstFat = next;
    for (quint32 i = 0; i < fatSectors; ++i)
        fat[next++] = fatSect;
    const quint32 firstDifat = difatSectors ? next : endOfChain;
    for (quint32 i = 0; i < difatSectors; ++i)
        fat[next++] = difSect;
    const quint32 directoryStart = allocateChain(directorySectors);
    const quint32 miniFatStart = allocateChain(miniFatSectors);
    const quint32 miniContainerStart = allocateChain(miniContainerSectors);
    const quint32 streamStart = allocateChain(streamSectors);

    CompoundFile result;
    result.sectorSize = size;
    result.firstDifatSector = firstDifat;
    QByteArray& out = result.bytes;

    // Header.
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(QByteArray(16, '\0'));
    putU16(out, 0x3E);
    putU16(out, options.sectorShift == 12 ? 4 : 3);
    putU16(out, 0xFFFE);
    putU16(out, quint16(options.sectorShift));
    putU16(out, 6);
    out.append(QByteArray(6, '\0'));
    putU32(out, options.sectorShift == 12 ? directorySectors : 0);
    putU32(out, fatSectors);
    putU32(out, directoryStart);
    putU32(out, 0);
    putU32(out, 4096);
    putU32(out, miniFatSectors ? miniFatStart : endOfChain);
    putU32(out, miniFatSectors);
    putU32(out, firstDifat);
    putU32(out, difatSectors);
    for (quint32 i = 0; i < 109; ++i)
        putU32(out, i < fatSectors ? firstFat + i : freeSect);
    out.append(QByteArray(qsizetype(size) - out.size(), '\0'));

    // FAT, then DIFAT sectors listing the FAT sectors the header had no room for.
    result.fatOffset = out.size();
    for (quint32 v : fat)
        putU32(out, v);
    quint32 listed = 109;
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 i = 0; i < perSector - 1; ++i, ++listed)
            putU32(out, listed < fatSectors ? firstFat + listed : freeSect);
        putU32(out, d + 1 < difatSectors ? firstDifat + d + 1 : endOfChain);
    }

    // Directory: root, the stream, and empty entries to fill the sector.
    result.directoryOffset = out.size();
    auto entry = [&](const QString& name, quint8 type, quint32 child, quint32 start, quint64 bytes) {
        QByteArray e;
        for (QChar c : name)
            putU16(e, c.unicode());
        const quint16 nameBytes = name.isEmpty() ? 0 : quint16((name.size() + 1) * 2);
        e.append(QByteArray(64 - e.size(), '\0'));
        putU16(e, nameBytes);
        e.append(char(type));
        e.append(char(1));
        putU32(e, freeSect);
        putU32(e, freeSect);
        putU32(e, child);
        e.append(QByteArray(36, '\0'));
        putU32(e, start);
        putU32(e, quint32(bytes));
        putU32(e, quint32(bytes >> 32));
        out.append(e);
    };
    const quint32 streamFirst = mini ? 0 : streamStart;
    entry(QStringLiteral("Root Entry"), 5, 1, mini ? miniContainerStart : endOfChain,
          mini ? quint64(miniSectors) * 64 : 0);
    entry(options.streamName, 2, freeSect, streamFirst, quint64(stream.size()));
    for (quint32 i = 2; i < size / 128; ++i)
        entry(QString(), 0, freeSect, 0, 0);

    if (mini) {
        QByteArray miniFat;
        for (quint32 i = 0; i < miniSectors; ++i)
            putU32(miniFat, i + 1 < miniSectors ? i + 1 : endOfChain);
        while (miniFat.size() % size)
            putU32(miniFat, freeSect);
        out.append(miniFat);
        QByteArray container = stream;
        container.append(QByteArray(qsizetype(miniContainerSectors) * size - container.size(), '\0'));
        out.append(container);
    } else {
        QByteArray body = stream;
        body.append(QByteArray(qsizetype(streamSectors) * size - body.size(), '\0'));
        out.append(body);
    }
    result.streamFirstSector = streamFirst;
    return result;
}

} // namespace xlsbuild
