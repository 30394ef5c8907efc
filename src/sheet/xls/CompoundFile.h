// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

namespace varnel::sheet {

// Read-only view of a compound file (the OLE2 container of .xls files): header, FAT with
// its DIFAT chain, directory and mini stream; 512- and 4096-byte sectors.
// Every offset, length and chain taken from the file is checked: damaged input throws
// varnel::Error, it never reads out of bounds or loops.
class CompoundFile
{
public:
    static constexpr char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

    // Throws varnel::Error when the header or the directory is damaged.
    explicit CompoundFile(QByteArray data);

    // The contents of a stream that sits directly in the root storage, the name compared
    // without regard to case; nullopt when there is none. Throws when its sectors are damaged.
    // The result may share this object's bytes: use it only while this object lives.
    std::optional<QByteArray> rootStream(const QString& name) const;
    // Whether the root storage holds a stream of that name, without reading it.
    bool hasRootStream(const QString& name) const;

private:
    struct Entry
    {
        QString name;
        int type = 0; // 1 storage, 2 stream, 5 root
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    quint32 sectorCount() const;
    void readFat(quint32 fatSectorCount, quint32 firstDifat, quint32 difatCount);
    std::vector<quint32> chain(const std::vector<quint32>& table, quint32 start, size_t maxLength,
                               const char* what) const;
    QByteArray readFromSectors(quint32 start, quint64 size, const char* what) const;
    QByteArray readFromMiniStream(quint32 start, quint64 size) const;
    QByteArrayView sector(quint32 index, const char* what) const;
    const Entry* findRootStream(const QString& name) const;

    QByteArray m_data;
    int m_sectorShift = 9;
    quint32 m_sectorSize = 512;
    quint32 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStream;
};

} // namespace varnel::sheet
