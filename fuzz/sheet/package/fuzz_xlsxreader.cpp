// SPDX-License-Identifier: GPL-3.0-or-later
// The .xlsx reader over arbitrary input. An input that starts with "PK" goes in as the
// whole package (the zip layer); any other is split at NUL bytes into the worksheet, the
// shared strings, the workbook part and the styles (left out when empty) of a package laid
// out around them, so that the mutations reach the XML. Any outcome but a workbook or a
// varnel::Error is a finding.
// Seed corpus: fuzz/corpus/xlsx (and any .xlsx).
#include "Harnesses.h"
#include "PackageBuilder.h"
#include "ReadAll.h"
#include "sheet/WorkbookFile.h"

#include <cstddef>
#include <cstdint>

bool fuzzXlsxReader(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray bytes = input;
    if (!input.startsWith("PK")) {
        const auto parts = varnel::fuzz::splitParts(input, 4);
        const QByteArray workbook =
            parts[2].isEmpty()
                ? QByteArray("<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships\"><workbookPr/><sheets><sheet name=\"A\" sheetId=\"1\" "
                             "r:id=\"rId1\"/></sheets></workbook>")
                : parts[2];
        std::vector<std::pair<QByteArray, QByteArray>> members{
            {"[Content_Types].xml",
             "<Types><Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "</Types>"},
            {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
                            "Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml", workbook},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/>"
             "</Relationships>"},
            {"xl/worksheets/sheet1.xml", parts[0]},
            {"xl/sharedStrings.xml", parts[1]}};
        if (!parts[3].isEmpty())
            members.push_back({"xl/styles.xml", parts[3]});
        bytes = varnel::fuzz::storedZip(members);
    }
    return varnel::fuzz::readsAsWorkbook([&] { return varnel::sheet::readWorkbook(bytes); });
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzXlsxReader(data, size);
    return 0;
}
#endif
