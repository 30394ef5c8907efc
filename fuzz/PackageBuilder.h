// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lays out a zip archive of stored (uncompressed) members, so that the fuzzers can hand
// the readers packages whose XML the fuzzer mutates directly.
#include <QByteArray>
#include <QtEndian>
#include <utility>
#include <vector>
#include <zlib.h>

namespace varnel::fuzz {

inline QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& members)
{
    QByteArray out, central;
    auto u16 = [](QByteArray& b, quint16 v) {
        char s[2];
        qToLittleEndian(v, s);
        b.append(s, 2);
    };
    auto u32 = [](QByteArray& b, quint32 v) {
        char s[4];
        qToLittleEndian(v, s);
        b.append(s, 4);
    };
    for (const auto& [name, data] : members) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, 0); // stored
        u16(out, 0);
        u16(out, 0);
        u32(out, crc);
        u32(out, quint32(data.size()));
        u32(out, quint32(data.size()));
        u16(out, quint16(name.size()));
        u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, crc);
        u32(central, quint32(data.size()));
        u32(central, quint32(data.size()));
        u16(central, quint16(name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint16(members.size()));
    u16(out, quint16(members.size()));
    u32(out, quint32(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

// The parts of a fuzz input: pieces separated by a NUL byte.
inline std::vector<QByteArray> splitParts(const QByteArray& input, size_t count)
{
    std::vector<QByteArray> parts;
    qsizetype start = 0;
    while (parts.size() + 1 < count) {
        const qsizetype nul = input.indexOf('\0', start);
        if (nul < 0)
            break;
        parts.push_back(input.mid(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(input.mid(start));
    parts.resize(count);
    return parts;
}

} // namespace varnel::fuzz
