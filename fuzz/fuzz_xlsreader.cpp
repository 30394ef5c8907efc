// Feeds arbitrary bytes to the workbook reader and reads every cell of every worksheet,
// as the import does. Any outcome but a loaded workbook or a varnel::Error is a finding.
// Seed corpus: tests/sheet/fixtures/*.xls.

#include "core/Errors.h"
#include "sheet/XlsWorkbook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using varnel::sheet::Workbook;
    using varnel::sheet::XlsReader;
    try {
        const Workbook book =
            XlsReader::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        double sum = 0;
        for (int s = 0; s < book.worksheetCount(); ++s) {
            const auto& sheet = book.worksheet(s);
            // The whole block as the import reads it, but at most 2000 rows of a huge one
            // so that the fuzzer keeps its pace; the last row is read in any case.
            for (int r = 1; r <= sheet.lastRow(); r = (r == 2000 ? std::max(r + 1, sheet.lastRow()) : r + 1))
                for (int c = 1; c <= sheet.lastColumn(); ++c)
                    sum += sheet.value(r, c).number + sheet.value(r, c).text.size();
        }
        volatile double sink = sum;
        (void)sink;
    } catch (const varnel::Error&) {
    }
    return 0;
}
