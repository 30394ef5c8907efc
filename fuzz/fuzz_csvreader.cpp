// The CSV reader over arbitrary text: decoding, delimiter sniffing, quoting and numbers.
// Any outcome but a workbook or a varnel::Error is a finding. Seed corpus: fuzz/corpus/csv.
#include "core/Errors.h"
#include "Harnesses.h"
#include "ReadAll.h"
#include "sheet/CsvWorkbook.h"

#include <cstddef>
#include <cstdint>

bool fuzzCsvReader(const std::uint8_t* data, std::size_t size)
{
    try {
        varnel::fuzz::touchAllCells(
            varnel::sheet::CsvReader::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    } catch (const varnel::Error&) {
        return false;
    }
    return true;
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzCsvReader(data, size);
    return 0;
}
#endif
