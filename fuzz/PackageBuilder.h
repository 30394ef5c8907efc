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
