// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Variant.h"

#include <memory>
#include <QString>
#include <vector>

// A stand-in for the spreadsheet application's automation interface, built on our own
// workbook readers. It offers the few operations the workbook import uses, with the results
// the import relies on: open a file, take the first workbook and its first worksheet,
// activate the last used cell, read its row and column, and fetch the values from A1 to
// that cell in one block.
namespace varnel::sheet {

class Workbook;
class ExcelInstance;
class ExcelWorksheet;

// SpecialCells type: the last cell of the used range (an empty sheet's is A1).
inline constexpr int xlCellTypeLastCell = 11;

// A rectangle of cells on one worksheet, rows and columns counted from 1.
class ExcelRange
{
public:
    // Only xlCellTypeLastCell is supported.
    ExcelRange SpecialCells(int cellType) const;
    // Makes the range's first cell the application's active cell and its worksheet the
    // active sheet.
    void Activate() const;
    int Row() const { return m_top; }
    int Column() const { return m_left; }
    // The cell at (row, column) counted from this range's first cell.
    ExcelRange Item(int row, int column) const;
    // The values: a single value for a one-cell range, else a rows x columns array
    // indexed from 1. Numbers come as doubles, formulas as their stored results.
    Variant Value2() const;

private:
    friend class ExcelWorksheet;
    friend class TExcelApplication;
    ExcelRange(std::shared_ptr<const ExcelWorksheet> sheet, int top, int left, int bottom, int right);

    std::shared_ptr<const ExcelWorksheet> m_sheet;
    int m_top, m_left, m_bottom, m_right;
};

// What a worksheet object answers without its values: the names, last cells and sheet size
// of its workbook, which stay readable after the application quit.
struct WorkbookShape
{
    struct Sheet
    {
        QString name;
        int lastRow = 1;
        int lastColumn = 1;
        bool empty = true;
    };
    std::vector<Sheet> sheets;
    int maxRows = 0;
    int maxColumns = 0;
};

class ExcelWorksheet : public std::enable_shared_from_this<ExcelWorksheet>
{
public:
    ExcelWorksheet(std::shared_ptr<const WorkbookShape> shape, std::weak_ptr<const Workbook> book, int index,
                   std::weak_ptr<ExcelInstance> application);
    QString Name() const;
    // Every cell of the sheet.
    ExcelRange Cells() const;

private:
    friend class ExcelRange;
    friend class TExcelApplication;
    const WorkbookShape::Sheet& shape() const { return m_shape->sheets[size_t(m_index)]; }

    std::shared_ptr<const WorkbookShape> m_shape;
    // The values belong to the running application and to the blocks read from them: they
    // go when the application has quit and the last block is dropped, also while this
    // object is kept.
    std::weak_ptr<const Workbook> m_book;
    int m_index; // 0-based in the reader
    std::weak_ptr<ExcelInstance> m_application;
};

// The worksheets of one workbook, counted from 1.
class ExcelWorksheets
{
public:
    explicit ExcelWorksheets(std::vector<std::shared_ptr<ExcelWorksheet>> sheets)
        : m_sheets(std::move(sheets))
    {
    }
    int Count() const { return int(m_sheets.size()); }
    std::shared_ptr<ExcelWorksheet> Item(int index) const;

private:
    std::vector<std::shared_ptr<ExcelWorksheet>> m_sheets;
};

class ExcelWorkbook
{
public:
    ExcelWorkbook(QString fullName, const std::shared_ptr<const Workbook>& book,
                  const std::weak_ptr<ExcelInstance>& application);
    const QString& FullName() const { return m_fullName; }
    ExcelWorksheets Worksheets() const { return ExcelWorksheets(m_sheets); }

private:
    QString m_fullName;
    std::vector<std::shared_ptr<ExcelWorksheet>> m_sheets;
};

// The application's open workbooks, counted from 1.
class ExcelWorkbooks
{
public:
    explicit ExcelWorkbooks(std::shared_ptr<ExcelInstance> application)
        : m_application(std::move(application))
    {
    }
    // Reads the file and puts it first in the collection, so that Item(1) is the workbook
    // just opened even when an earlier one is still open. Errors carry the reader's message.
    std::shared_ptr<ExcelWorkbook> Open(const QString& fileName);
    std::shared_ptr<ExcelWorkbook> Item(int index) const;
    int Count() const;

private:
    std::shared_ptr<ExcelInstance> m_application;
};

// The application component. Connecting attaches to the instance already running in
// this process, or starts one; disconnecting only lets go of it (no quit). Quit ends
// the instance, which closes its workbooks; objects taken from it before still give their
// names and last cells, and blocks of values read before stay whole, but the values of a
// closed workbook can no longer be read (so its memory goes back once its blocks are gone).
class TExcelApplication
{
public:
    TExcelApplication() = default;
    TExcelApplication(const TExcelApplication&) = delete;
    TExcelApplication& operator=(const TExcelApplication&) = delete;

    void Connect();
    void Disconnect();
    bool isConnected() const { return m_application != nullptr; }

    ExcelWorkbooks Workbooks() const;
    // The active cell of the active sheet.
    ExcelRange ActiveCell() const;
    // Every cell of the active sheet.
    ExcelRange Cells() const;
    // The rectangle spanned by an A1-style reference on the active sheet and a cell.
    ExcelRange Range(const QString& cell1, const ExcelRange& cell2) const;
    void Quit();

    // Whether an instance is running in this process (one that was started and has not quit).
    static bool instanceRunning();

private:
    ExcelInstance& application() const;
    std::shared_ptr<ExcelInstance> m_application;
};

} // namespace varnel::sheet
