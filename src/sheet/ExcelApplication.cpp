// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/ExcelApplication.h"

#include "core/Errors.h"
#include "sheet/formula/Formula.h"
#include "sheet/WorkbookFile.h"

#include <algorithm>

namespace varnel::sheet {

// The running application: its open workbooks and where its selection is.
class ExcelInstance
{
public:
    std::vector<std::shared_ptr<ExcelWorkbook>> workbooks; // item 1 first
    // The lasting owner of the values: worksheets hold only weak pointers to them, so clearing
    // this list releases each workbook that no block still shares.
    std::vector<std::shared_ptr<const Workbook>> books;    // their values, in the same order
    // Null until a range is activated; being an owner, it keeps the worksheet object alive even
    // when the caller has dropped its workbook.
    std::shared_ptr<const ExcelWorksheet> activeSheet;
    int activeRow = 1;
    int activeColumn = 1;
    // Needed beside the pointers, because components and collections that share this instance keep
    // it alive after it has quit.
    bool hasQuit = false;
};

namespace {

// Also owns the instance while no component is connected, so a later Connect() finds the same
// workbooks; only Quit() lets go of it.
std::shared_ptr<ExcelInstance> runningInstance;

// Automation error texts lose trailing blanks, control characters and full stops.
Error automationError(QString text, ErrorKind kind = ErrorKind::Other)
{
    // "Cannot open file. \r\n" becomes "Cannot open file"; a text of nothing but such characters
    // ends up empty.
    while (!text.isEmpty() && (text.back() <= QChar(u' ') || text.back() == QChar(u'.')))
        text.chop(1);
    return Error(std::move(text), kind);
}

Error disconnectedError()
{
    return Error(QStringLiteral("The object invoked has disconnected from its clients"));
}

ExcelInstance& liveInstance(const std::weak_ptr<ExcelInstance>& application)
{
    const auto instance = application.lock();
    if (!instance || instance->hasQuit)
        throw disconnectedError();
    // The reference outlives the local pointer because runningInstance still owns an instance that
    // has not quit.
    return *instance;
}

// "A1", "d12", "IV65536" -> (row, column); false for anything else.
bool parseA1(const QString& reference, const WorkbookShape& book, int& row, int& column)
{
    qsizetype i = 0;
    column = 0;
    // Letters count as base-26 digits from A = 1, so "IV" gives 9 * 26 + 22 = 256. Stopping after
    // three keeps the number small; a fourth letter is left for the digit check below to refuse.
    while (i < reference.size() && i < 3 && reference[i].isLetter() && reference[i].unicode() < 128) {
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    // Letters alone or digits alone are no cell reference; this also keeps reference[i] below
    // within the text.
    if (i == 0 || i == reference.size())
        return false;
    bool ok = false;
    row = reference.mid(i).toInt(&ok);
    // toInt() would accept a sign, so "A+5" is refused by looking at the first character after the
    // letters. Row and column may already be overwritten when this gives false.
    return ok && reference[i].isDigit() && row >= 1 && row <= book.maxRows && column <= book.maxColumns;
}

// The import reads the first worksheet only: an empty one would end in a bare "Invalid
// argument" from the one-cell block, which says nothing about where the data is.
Error emptyFirstWorksheet(const WorkbookShape& book)
{
    QString text = QStringLiteral("A primeira planilha da pasta (\"%1\") não contém valores, e só a primeira "
                                  "planilha é lida")
                       .arg(book.sheets[0].name);
    // Names the first other sheet that holds values; when all are empty the text ends without the
    // advice.
    for (size_t i = 1; i < book.sheets.size(); ++i) {
        if (!book.sheets[i].empty) {
            text +=
                QStringLiteral("; os dados estão na planilha \"%1\": coloque-a em primeiro lugar, salve o "
                               "arquivo e tente de novo")
                    .arg(book.sheets[i].name);
            break;
        }
    }
    return Error(text);
}

// A formula whose result the file does not hold and that could not be computed: the
// import stops at the first such cell of the block, row by row, naming it.
void refuseUncalculated(const Worksheet& sheet, int top, int left, int bottom, int right)
{
    const Worksheet::Cells& cells = sheet.cells();
    // Relies on the cells being sorted by row, then column: the search skips everything before the
    // block's first cell.
    auto it = std::lower_bound(cells.begin(), cells.end(), std::pair(top, left),
                               [](const Worksheet::Cell& c, std::pair<int, int> key) {
                                   return c.row != key.first ? c.row < key.first : c.column < key.second;
                               });
    // The walk passes through whole rows, hence the column test: for A1:C10 an uncalculated cell
    // in E2 is passed over, and the first cell of row 11 or below ends it.
    for (; it != cells.end() && it->row <= bottom; ++it) {
        if (it->kind == CellValue::Kind::Uncalculated && it->column >= left && it->column <= right)
            throw automationError(
                QStringLiteral("A fórmula em %1 da planilha \"%2\" não traz o resultado calculado; abra o "
                               "arquivo numa planilha (Excel, LibreOffice), salve-o e tente de novo")
                    .arg(cellName(it->row, it->column), sheet.name()));
    }
}

} // namespace

// --- ExcelRange -------------------------------------------------------------------------

ExcelRange::ExcelRange(std::shared_ptr<const ExcelWorksheet> sheet, int top, int left, int bottom, int right)
    : m_sheet(std::move(sheet)), m_top(top), m_left(left), m_bottom(bottom), m_right(right)
{
}

// The answer is the last used cell of the whole sheet, whatever part this range covers. It comes
// from the shape, so it needs no running application.
ExcelRange ExcelRange::SpecialCells(int cellType) const
{
    if (cellType != xlCellTypeLastCell)
        throw Error(QStringLiteral("Unable to get the SpecialCells property of the Range class"));
    const WorkbookShape::Sheet& sheet = m_sheet->shape();
    // Only the first worksheet is refused when empty, since it is the one the import reads;
    // another empty sheet gives its recorded last cell.
    if (m_sheet->m_index == 0 && sheet.empty)
        throw emptyFirstWorksheet(*m_sheet->m_shape);
    return ExcelRange(m_sheet, sheet.lastRow, sheet.lastColumn, sheet.lastRow, sheet.lastColumn);
}

void ExcelRange::Activate() const
{
    // Throws before anything is changed when the application has quit, so the old selection is
    // never half replaced.
    ExcelInstance& application = liveInstance(m_sheet->m_application);
    application.activeSheet = m_sheet;
    application.activeRow = m_top;
    application.activeColumn = m_left;
}

ExcelRange ExcelRange::Item(int row, int column) const
{
    // Widened to 64 bits so that a large offset cannot overflow before the range check. From C5,
    // Item(2, 1) is row 5 + 2 - 1 = 6, column 3. The offsets may leave this range, even with zero
    // or negative values, but not the sheet.
    const qint64 sheetRow = qint64(m_top) + row - 1;
    const qint64 sheetColumn = qint64(m_left) + column - 1;
    const WorkbookShape& book = *m_sheet->m_shape;
    if (sheetRow < 1 || sheetRow > book.maxRows || sheetColumn < 1 || sheetColumn > book.maxColumns)
        throw Error(QStringLiteral("Unable to get the Item property of the Range class"));
    return ExcelRange(m_sheet, int(sheetRow), int(sheetColumn), int(sheetRow), int(sheetColumn));
}

Variant ExcelRange::Value2() const
{
    // The values went with the application; blocks read before keep their own.
    liveInstance(m_sheet->m_application);
    // Locking keeps the workbook alive for the rest of the call, and fails once its last owner is
    // gone.
    const std::shared_ptr<const Workbook> book = m_sheet->m_book.lock();
    if (!book)
        throw disconnectedError();
    // The block returned at the end points to this sheet but shares ownership of the whole
    // workbook, which is why it stays readable after Quit() clears the books.
    const Worksheet& sheet = book->worksheet(m_sheet->m_index);
    // Checked before any value is handed out, for one cell and for a block alike, so the caller
    // gets an error rather than a block with a missing result in it.
    refuseUncalculated(sheet, m_top, m_left, m_bottom, m_right);
    if (m_top == m_bottom && m_left == m_right) {
        // An index at or past the end means the sheet stores nothing at this position, and the
        // result is then an empty Variant.
        const size_t index = sheet.find(m_top, m_left);
        return index < sheet.cells().size() ? Variant::fromCell(sheet, sheet.cells()[index]) : Variant();
    }
    // The block reads the sheet's cells in place: a block reaching a stray value in IV65536
    // costs nothing for the 65,536 x 256 elements, nor a copy of a million values.
    return Variant::fromWorksheetBlock(std::shared_ptr<const Worksheet>(book, &sheet), m_top,
                                       m_left, m_bottom - m_top + 1, m_right - m_left + 1);
}

// --- Worksheets and workbooks -----------------------------------------------------------

ExcelWorksheet::ExcelWorksheet(std::shared_ptr<const WorkbookShape> shape, std::weak_ptr<const Workbook> book,
                               int index, std::weak_ptr<ExcelInstance> application)
    : m_shape(std::move(shape)), m_book(std::move(book)), m_index(index), m_application(std::move(application))
{
}

QString ExcelWorksheet::Name() const
{
    return shape().name;
}

ExcelRange ExcelWorksheet::Cells() const
{
    // Spans the full grid the workbook's format allows, not just the used part, so Item() on it
    // takes plain sheet coordinates.
    return ExcelRange(shared_from_this(), 1, 1, m_shape->maxRows, m_shape->maxColumns);
}

std::shared_ptr<ExcelWorksheet> ExcelWorksheets::Item(int index) const
{
    // Refused before the conversion below, where index 0 would turn into a huge unsigned position.
    if (index < 1 || index > Count())
        throw Error(QStringLiteral("Invalid index"));
    return m_sheets[size_t(index - 1)];
}

ExcelWorkbook::ExcelWorkbook(QString fullName, const std::shared_ptr<const Workbook>& book,
                             const std::weak_ptr<ExcelInstance>& application)
    : m_fullName(std::move(fullName))
{
    // Names and sizes are copied out once and shared by all worksheets of the workbook, so they
    // can answer without owning the values.
    auto shape = std::make_shared<WorkbookShape>();
    shape->maxRows = book->maxRows();
    shape->maxColumns = book->maxColumns();
    for (int i = 0; i < book->worksheetCount(); ++i) {
        const Worksheet& sheet = book->worksheet(i);
        shape->sheets.push_back({sheet.name(), sheet.lastRow(), sheet.lastColumn(), sheet.cells().empty()});
    }
    const std::shared_ptr<const WorkbookShape> shared = std::move(shape);
    // The worksheet index is the reader's 0-based one and must match the order of shape->sheets,
    // as it is used to look up both.
    for (int i = 0; i < book->worksheetCount(); ++i)
        m_sheets.push_back(std::make_shared<ExcelWorksheet>(shared, book, i, application));
}

std::shared_ptr<ExcelWorkbook> ExcelWorkbooks::Open(const QString& fileName)
{
    if (m_application->hasQuit)
        throw disconnectedError();
    std::shared_ptr<const Workbook> book;
    try {
        book = std::make_shared<const Workbook>(openWorkbook(fileName));
    } catch (const Error& e) {
        // Only the text is trimmed; the kind is passed on so callers can still tell failures
        // apart. The collections are untouched, since both inserts come after a successful read.
        throw automationError(e.message(), e.kind());
    }
    auto workbook = std::make_shared<ExcelWorkbook>(fileName, book, m_application);
    // What was Item(1) becomes Item(2), and so on. Both lists are inserted at the front to keep
    // their order the same.
    m_application->workbooks.insert(m_application->workbooks.begin(), workbook);
    m_application->books.insert(m_application->books.begin(), std::move(book));
    return workbook;
}

std::shared_ptr<ExcelWorkbook> ExcelWorkbooks::Item(int index) const
{
    if (m_application->hasQuit)
        throw disconnectedError();
    if (index < 1 || index > Count())
        throw Error(QStringLiteral("Invalid index"));
    return m_application->workbooks[size_t(index - 1)];
}

int ExcelWorkbooks::Count() const
{
    // Gives 0 after the application has quit, where Open() and Item() throw.
    return int(m_application->workbooks.size());
}

// --- The application component ----------------------------------------------------------

void TExcelApplication::Connect()
{
    // This also holds for an instance that has quit: the component stays attached to it until
    // Disconnect(), and only then can Connect() reach a new one.
    if (m_application)
        return;
    if (!runningInstance)
        runningInstance = std::make_shared<ExcelInstance>();
    m_application = runningInstance;
}

void TExcelApplication::Disconnect()
{
    m_application.reset();
}

ExcelInstance& TExcelApplication::application() const
{
    // Never connected and already quit are told apart by their messages; the public operations
    // below go through here first.
    if (!m_application)
        throw Error(QStringLiteral("Not connected to the spreadsheet application"));
    if (m_application->hasQuit)
        throw disconnectedError();
    return *m_application;
}

ExcelWorkbooks TExcelApplication::Workbooks() const
{
    // Called for its checks only, so that no collection is given out for an instance that has
    // quit.
    application();
    return ExcelWorkbooks(m_application);
}

ExcelRange TExcelApplication::ActiveCell() const
{
    const ExcelInstance& instance = application();
    if (!instance.activeSheet)
        throw Error(QStringLiteral("Unable to get the ActiveCell property of the Application class"));
    // Built from the stored position on each call, so a range taken earlier does not follow a
    // later Activate().
    return ExcelRange(instance.activeSheet, instance.activeRow, instance.activeColumn, instance.activeRow,
                      instance.activeColumn);
}

ExcelRange TExcelApplication::Cells() const
{
    const ExcelInstance& instance = application();
    if (!instance.activeSheet)
        throw Error(QStringLiteral("Unable to get the Cells property of the Application class"));
    return instance.activeSheet->Cells();
}

ExcelRange TExcelApplication::Range(const QString& cell1, const ExcelRange& cell2) const
{
    const ExcelInstance& instance = application();
    int row = 0;
    int column = 0;
    // The sheets are compared as objects: a cell from the same file opened a second time is
    // refused. parseA1() comes last because it needs the active sheet's limits.
    if (!instance.activeSheet || cell2.m_sheet != instance.activeSheet ||
        !parseA1(cell1, *instance.activeSheet->m_shape, row, column))
        throw Error(QStringLiteral("Method 'Range' of object '_Application' failed"));
    // The corners may come in either order: "A1" with D12 and "D12" with A1 both give rows 1 to
    // 12, columns 1 to 4. A larger cell2 is covered whole.
    return ExcelRange(instance.activeSheet, std::min(row, cell2.m_top), std::min(column, cell2.m_left),
                      std::max(row, cell2.m_bottom), std::max(column, cell2.m_right));
}

void TExcelApplication::Quit()
{
    // A second Quit() throws here instead of passing silently.
    ExcelInstance& instance = application();
    instance.workbooks.clear();
    instance.books.clear();
    instance.activeSheet.reset();
    // Set on the shared instance, so other connected components and collections taken earlier
    // start to throw as well.
    instance.hasQuit = true;
    // From here the next new connection starts a fresh instance, while this component still holds
    // the one that quit.
    if (runningInstance == m_application)
        runningInstance.reset();
}

bool TExcelApplication::instanceRunning()
{
    return runningInstance != nullptr;
}

} // namespace varnel::sheet
