// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LargeAllocator.h"
#include "sheet/TextTable.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// The neutral workbook model every reader fills (.xls, .xlsx, .ods, .csv) and the
// spreadsheet stand-in reads. Nothing in it knows which file format it came from, apart
// from the sheet size the format allows.

namespace varnel::sheet {

// One cell as the spreadsheet's Value2 reports it: dates and currency are plain numbers
// (serial days in the workbook's date system), formulas give their result. A number the
// workbook formats as a date or a time carries a mark beside it, which changes nothing of
// its value.
struct CellValue
{
    // Uncalculated: a formula whose stored result cannot be trusted (the file marks it as
    // not calculated, or it cannot be one) and that could not be computed exactly; the
    // import refuses the workbook when it meets one.
    enum class Kind : quint8 { Empty, Number, Text, Boolean, Error, Uncalculated };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
    bool boolean = false;
    bool dateOrTime = false; // Number: formatted as a date or a time (see Worksheet::isDateOrTime)
    int errorCode = 0; // BIFF error code: 0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!,
                       // 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A

    static CellValue fromNumber(double value, bool dateOrTime = false)
    {
        CellValue v;
        v.kind = Kind::Number;
        v.number = value;
        v.dateOrTime = dateOrTime;
        return v;
    }
    static CellValue fromText(QString value)
    {
        CellValue v;
        v.kind = Kind::Text;
        v.text = std::move(value);
        return v;
    }
    static CellValue fromBoolean(bool value)
    {
        CellValue v;
        v.kind = Kind::Boolean;
        v.boolean = value;
        return v;
    }
    static CellValue fromError(int code)
    {
        CellValue v;
        v.kind = Kind::Error;
        v.errorCode = code;
        return v;
    }
};

class Worksheet
{
public:
    // One stored cell in 16 bytes, its text (if any) kept aside: a sheet of millions of
    // numbers costs little more than the numbers themselves.
    struct Cell
    {
        qint32 row;     // 1-based
        quint16 column; // 1-based
        CellValue::Kind kind;
        quint8 code; // Boolean: 0 or 1; Error: the error code; Number: dateOrTimeNumber or 0
        union {
            double number; // Number
            quint32 text;  // Text: index into the sheet's texts
        };
    };
    // The largest column a cell may have.
    static constexpr int maxColumn = 0xFFFF;
    // A Number cell's code: the workbook formats the cell as a date or a time (a number
    // format of days, months, years, hours or seconds in .xlsx and .xls; a date or time
    // value in .ods). Its number is the serial day all the same.
    static constexpr quint8 dateOrTimeNumber = 1;
    static bool isDateOrTime(const Cell& cell)
    {
        return cell.kind == CellValue::Kind::Number && cell.code == dateOrTimeNumber;
    }

    explicit Worksheet(QString name = {}) : m_name(std::move(name)) {}
    ~Worksheet();
    Worksheet(const Worksheet&) = default;
    Worksheet(Worksheet&&) noexcept = default;
    Worksheet& operator=(const Worksheet&) = default;
    Worksheet& operator=(Worksheet&&) noexcept = default;

    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }

    // Last used cell, 1-based: the largest row and the largest column that hold a value
    // (number, text, logical, error, or a formula's result, also an empty-text one).
    // Blank cells that only carry formatting do not count; an empty sheet gives row 1,
    // column 1. Valid after finish().
    int lastRow() const { return m_lastRow; }
    int lastColumn() const { return m_lastColumn; }
    // 1-based; an Empty value outside the cells that hold one. Valid after finish().
    CellValue value(int row, int column) const;

    // The cells that hold a value, sorted by (row, column). Valid after finish().
    using Cells = std::vector<Cell, LargeAllocator<Cell>>;
    const Cells& cells() const { return m_cells; }
    CellValue value(const Cell& cell) const;
    // The text of a Text cell.
    CellText text(const Cell& cell) const
    {
        return cell.code == sharedText ? (*m_sharedTexts)[cell.text] : CellText(QStringView(m_texts[cell.text]));
    }
    // Position of the cell in cells(), or cells().size() when it holds no value.
    size_t find(int row, int column) const;
    // Replaces the value of cells()[index].
    void set(size_t index, CellValue value);

    // Filling, for the readers: cells may come in any order; a later value for the same
    // cell wins. finish() sorts them and works out the last cell. Rows from 1, columns
    // from 1 to maxColumn.
    void reserve(size_t count) { m_cells.reserve(count); }
    void add(int row, int column, const CellValue& value);
    void addNumber(int row, int column, double number, bool dateOrTime = false)
    {
        static_assert(dateOrTimeNumber == quint8(true));
        Cell& c = push(row, column, CellValue::Kind::Number, quint8(dateOrTime));
        c.number = number;
    }
    void addText(int row, int column, QString text);
    // A workbook's table of texts that its cells refer to by index (.xlsx shared strings):
    // the sheet keeps the index alone, which for a million names saves a reference each.
    void useSharedTexts(std::shared_ptr<const TextTable> texts) { m_sharedTexts = std::move(texts); }
    // `index` is within the table given to useSharedTexts().
    void addSharedText(int row, int column, quint32 index)
    {
        Cell& c = push(row, column, CellValue::Kind::Text, sharedText);
        c.text = index;
    }
    void finish();

private:
    Cell& push(int row, int column, CellValue::Kind kind, quint8 code = 0)
    {
        if (row < 1 || column < 1 || column > maxColumn)
            outsideTheSheet(row, column);
        Cell& c = m_cells.emplace_back();
        c.row = row;
        c.column = quint16(column);
        c.kind = kind;
        c.code = code;
        return c;
    }
    void store(Cell& cell, const CellValue& value);
    quint32 keep(QString text); // the index of `text` in m_texts
    [[noreturn]] static void outsideTheSheet(int row, int column);

    QString m_name;
    int m_lastRow = 1;
    int m_lastColumn = 1;
    std::vector<Cell, LargeAllocator<Cell>> m_cells;
    std::vector<QString> m_texts;
    std::shared_ptr<const TextTable> m_sharedTexts;
    // A Text cell's code: its index is into m_sharedTexts, not m_texts.
    static constexpr quint8 sharedText = 1;
};
static_assert(sizeof(Worksheet::Cell) == 16, "a stored cell stays 16 bytes");

enum class WorkbookFormat { Xls, Xlsx, Ods, Csv };

// The worksheets in workbook order (chart and macro sheets left out), so worksheet(0) is
// the spreadsheet's Worksheets(1).
class Workbook
{
public:
    int worksheetCount() const { return int(m_worksheets.size()); }
    const Worksheet& worksheet(int index) const; // 0-based; throws varnel::Error outside
    Worksheet& worksheet(int index);
    void addWorksheet(Worksheet sheet) { m_worksheets.push_back(std::move(sheet)); }

    // True when serial dates count from 1904-01-01, false for the 1900 system.
    bool uses1904Dates() const { return m_uses1904Dates; }
    void setUses1904Dates(bool on) { m_uses1904Dates = on; }

    WorkbookFormat format() const { return m_format; }
    void setFormat(WorkbookFormat format) { m_format = format; }
    // The sheet size of the format: 65,536 x 256 for .xls, 1,048,576 x 16,384 otherwise.
    int maxRows() const { return m_format == WorkbookFormat::Xls ? 65536 : 1048576; }
    int maxColumns() const { return m_format == WorkbookFormat::Xls ? 256 : 16384; }

    // .xls only: 8 for a "Workbook" stream (Excel 97 and later), 5 for a "Book" stream
    // (Excel 5/95).
    int biffVersion() const { return m_biffVersion; }
    void setBiffVersion(int version) { m_biffVersion = version; }

private:
    std::vector<Worksheet> m_worksheets;
    bool m_uses1904Dates = false;
    WorkbookFormat m_format = WorkbookFormat::Xls;
    int m_biffVersion = 8;
};

} // namespace varnel::sheet
