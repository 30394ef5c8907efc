// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader over arbitrary text: decoding, delimiter sniffing, quoting and numbers.
// Any outcome but a workbook or a varnel::Error is a finding. Seed corpus: fuzz/corpus/csv.
#include "Harnesses.h"
#include "ReadAll.h"
#include "sheet/csv/CsvWorkbook.h"

#include <cstddef>
#include <cstdint>

bool fuzzCsvReader(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    return varnel::fuzz::readsAsWorkbook([&] { return varnel::sheet::CsvReader::read(text); });
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzCsvReader(data, size);
    return 0;
}
#endif
