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

// The records of a zip archive, for the packages the fuzzers and tests lay out themselves.
namespace zip {

inline void append16(QByteArray& b, quint16 v)
{
    char s[2];
    qToLittleEndian(v, s);
    b.append(s, 2);
}

inline void append32(QByteArray& b, quint32 v)
{
    char s[4];
    qToLittleEndian(v, s);
    b.append(s, 4);
}

enum Method : quint16 { Stored = 0, Deflated = 8 };

// A member's header: where it starts (`central` false) or its entry in the central
// directory, which also gives where its header stands.
inline QByteArray header(bool central, const QByteArray& name, Method method, quint32 crc, quint32 packedSize,
                         quint32 size, quint32 offset = 0)
{
    QByteArray b;
    append32(b, central ? 0x02014b50 : 0x04034b50);
    if (central)
        append16(b, 20); // made by
    append16(b, 20);     // needed to read
    append16(b, 0);
    append16(b, method);
    append16(b, 0);
    append16(b, 0);
    append32(b, crc);
    append32(b, packedSize);
    append32(b, size);
    append16(b, quint16(name.size()));
    append16(b, 0);
    if (central) {
        append16(b, 0);
        append16(b, 0);
        append16(b, 0);
        append32(b, 0);
        append32(b, offset);
    }
    return b + name;
}

// The end of the central directory.
inline QByteArray end(quint16 count, quint32 centralSize, quint32 centralOffset)
{
    QByteArray b;
    append32(b, 0x06054b50);
    append16(b, 0);
    append16(b, 0);
    append16(b, count);
    append16(b, count);
    append32(b, centralSize);
    append32(b, centralOffset);
    append16(b, 0);
    return b;
}

} // namespace zip

inline QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& members)
{
    QByteArray out, central;
    for (const auto& [name, data] : members) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const auto size = quint32(data.size());
        const auto offset = quint32(out.size());
        out += zip::header(false, name, zip::Stored, crc, size, size);
        out += data;
        central += zip::header(true, name, zip::Stored, crc, size, size, offset);
    }
    const auto centralOffset = quint32(out.size());
    return out + central + zip::end(quint16(members.size()), quint32(central.size()), centralOffset);
}

// The smallest .xlsx around one worksheet part, "Plan1", as Excel lays the package out.
inline QByteArray singleSheetXlsx(const QByteArray& worksheetPart)
{
    const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray types =
        declaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
    const QByteArray rels = declaration + "<Relationships xmlns=\"" + packageRelNs +
                            "\"><Relationship Id=\"rId1\" Type=\"" + relNs +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook = declaration + "<workbook xmlns=\"" + mainNs + "\" xmlns:r=\"" + relNs +
                                "\"><sheets><sheet name=\"Plan1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray workbookRels = declaration + "<Relationships xmlns=\"" + packageRelNs +
                                    "\"><Relationship Id=\"rId1\" Type=\"" + relNs +
                                    "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    return storedZip({{"[Content_Types].xml", types},
                      {"_rels/.rels", rels},
                      {"xl/workbook.xml", workbook},
                      {"xl/_rels/workbook.xml.rels", workbookRels},
                      {"xl/worksheets/sheet1.xml", worksheetPart}});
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
