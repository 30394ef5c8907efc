#include "sheet/WorkbookFile.h"

#include "sheet/XlsWorkbook.h"

namespace varnel::sheet {

Workbook openWorkbook(const QString& path)
{
    return XlsReader::open(path);
}

} // namespace varnel::sheet
