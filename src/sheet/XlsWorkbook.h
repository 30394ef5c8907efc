#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace varnel::sheet {

// One cell as the spreadsheet's Value2 reports it: dates and currency are plain numbers
// (serial days in the workbook's date system), formulas give their cached result.
struct CellValue
{
    enum class Kind { Empty, Number, Text, Boolean, Error };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
    bool boolean = false;
    int errorCode = 0; // BIFF error code: 0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!,
                       // 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A
};

class XlsWorksheet
{
public:
    QString name() const { return m_name; }

    // Last used cell, 1-based: the largest row and the largest column that hold a value
    // (number, text, logical, error, or a formula's cached result, also an empty-text one).
    // Blank cells that only carry formatting do not count, as in xlrd; an empty sheet
    // gives row 1, column 1.
    int lastRow() const { return m_lastRow; }
    int lastColumn() const { return m_lastColumn; }

    // 1-based; an Empty value outside the cells that hold one.
    const CellValue& value(int row, int column) const;

private:
    friend class XlsWorkbook;
    friend class WorkbookReader;

    struct Cell
    {
        int row;    // 1-based
        int column; // 1-based
        CellValue value;
    };

    QString m_name;
    int m_lastRow = 1;
    int m_lastColumn = 1;
    std::vector<Cell> m_cells; // sorted by (row, column), unique positions
};

// A legacy Excel workbook (BIFF8 "Workbook" stream or BIFF5 "Book" stream inside a compound
// file), read whole into memory. Holds the worksheets in workbook order; chart sheets and
// macro sheets are left out, so worksheet(0) is the spreadsheet's Worksheets(1).
class XlsWorkbook
{
public:
    // Both throw varnel::Error with a message the user can act on (missing file, not a
    // legacy workbook, an .xlsx, damaged, encrypted, no worksheet).
    static XlsWorkbook open(const QString& path);
    static XlsWorkbook fromBytes(QByteArray data);

    int worksheetCount() const { return int(m_worksheets.size()); }
    const XlsWorksheet& worksheet(int index) const; // 0-based; throws varnel::Error outside

    // True when serial dates count from 1904-01-01 (DATEMODE), false for the 1900 system.
    bool uses1904Dates() const { return m_uses1904Dates; }
    // 8 for a "Workbook" stream (Excel 97 and later), 5 for a "Book" stream (Excel 5/95).
    int biffVersion() const { return m_biffVersion; }

private:
    friend class WorkbookReader;

    std::vector<XlsWorksheet> m_worksheets;
    bool m_uses1904Dates = false;
    int m_biffVersion = 8;
};

} // namespace varnel::sheet
