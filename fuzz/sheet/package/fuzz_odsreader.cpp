// SPDX-License-Identifier: GPL-3.0-or-later
// The .ods reader over arbitrary input. An input that starts with "PK" goes in as the
// whole package; any other is the content.xml of a package laid out around it, so that
// the mutations reach the XML. Any outcome but a workbook or a varnel::Error is a finding.
// Seed corpus: fuzz/corpus/ods (and any .ods).
#include "Harnesses.h"
#include "PackageBuilder.h"
#include "ReadAll.h"
#include "sheet/WorkbookFile.h"

#include <cstddef>
#include <cstdint>

bool fuzzOdsReader(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray bytes = input;
    if (!input.startsWith("PK"))
        bytes = varnel::fuzz::storedZip(
            {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", input}});
    return varnel::fuzz::readsAsWorkbook([&] { return varnel::sheet::readWorkbook(bytes); });
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzOdsReader(data, size);
    return 0;
}
#endif
