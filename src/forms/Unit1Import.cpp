// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1Import.h"

#include "core/NumberText.h"
#include "X11Windows.h"
#include "Dialogs.h"
#include "fieldbook/FieldBook.h"
#include "fieldbook/LoadedFieldBook.h"
#include "RarBar.h"
#include "sheet/ImportChecks.h"
#include "sheet/SheetImport.h"
#include "StringGrid.h"
#include "Unit1.h"

#include <QAction>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <algorithm>
#include <utility>

using varnel::sheet::xlCellTypeLastCell;

varnel::sheet::TExcelApplication ExcelApplication1;

std::shared_ptr<varnel::sheet::ExcelWorkbook> ImportWorkbook;
std::shared_ptr<varnel::sheet::ExcelWorksheet> ImportWorksheet;
int ImportRow = 0;
int ImportColumn = 0;
int SheetLastRow = 0;
int SheetLastColumn = 0;
varnel::sheet::Variant SheetBlock;

void releaseImportState()
{
    SheetBlock.clear();
    ImportWorksheet.reset();
    ImportWorkbook.reset();
}

void TForm1::LoadWorkbookFile(const QString& fileName)
{
    m_givenWorkbook = fileName;
    varnel::ui::guarded([this] { BitBtn2Click(BitBtn2); });
    m_givenWorkbook.reset();
}

void TForm1::BitBtn2Click(QObject*)
{
    const auto coveredBefore = varnel::ui::CoveringWindows::over(this);
    const std::optional<QString> chosen =
        m_givenWorkbook ? std::exchange(m_givenWorkbook, std::nullopt)
                        : varnel::ui::DialogSeam::current().getOpenFileName(this, OpenDialog1);
    if (!chosen)
        return;

    RarBar1->setVisible(true);
    StringGrid1->setVisible(false);
    // The run does not return to the event loop, which would repaint what the closed
    // dialog covered. Once the window manager has taken the dialog's frame away, paint the
    // window's menu bar and client area now, the gauge in the grid's place. (A repaint of
    // the main window alone leaves its children's pixels as they were on screen.)
    coveredBefore.waitUntilOnlyThese(this, std::chrono::milliseconds(300));
    menuBar()->repaint();
    centralWidget()->repaint();
    LoadedFileName = *chosen;
    // From here on the grid no longer holds a computed workbook until this one is; if this
    // load fails, nothing is loaded.
    ForgetLoadedWorkbook();
    const auto onFailure = qScopeGuard([this] {
        if (m_loadedWorkbook.isEmpty())
            LoadFailed();
    });

    const QChar separator = varnel::DecimalSeparator::current();
    bool headingRow = false;
    QString sheetName;
    ExcelApplication1.Connect();
    try {
        ExcelApplication1.Workbooks().Open(LoadedFileName);
        ImportWorkbook = ExcelApplication1.Workbooks().Item(1);
        ImportWorksheet = ImportWorkbook->Worksheets().Item(1);
        sheetName = ImportWorksheet->Name();
        ImportWorksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        SheetLastRow = ExcelApplication1.ActiveCell().Row();
        SheetLastColumn = ExcelApplication1.ActiveCell().Column();
        StringGrid1->setColCount(SheetLastColumn);
        // A heading row above the populations (a workbook this program exported, or one
        // typed with titles) is left out rather than read as a population; a field book's
        // headings are read with its plots.
        const bool fieldBook = varnel::fieldbook::headsFieldBook(
            ExcelApplication1.Range(QStringLiteral("A1"), ExcelApplication1.Cells().Item(1, SheetLastColumn)).Value2());
        headingRow = !fieldBook && SheetLastRow >= 2 && SheetLastColumn >= 4 &&
                     varnel::sheet::isHeadingRow(
                         ExcelApplication1.Range(QStringLiteral("B1"), ExcelApplication1.Cells().Item(1, 4))
                             .Value2(),
                         separator);
        const varnel::sheet::ExcelRange lastCell =
            ExcelApplication1.Cells().Item(SheetLastRow, SheetLastColumn);
        SheetBlock =
            ExcelApplication1.Range(headingRow ? QStringLiteral("A2") : QStringLiteral("A1"), lastCell).Value2();
        ExcelApplication1.Quit();
    } catch (...) {
        ExcelApplication1.Disconnect();
        throw;
    }
    ExcelApplication1.Disconnect();

    // A field book (row 1 heads one) takes its own way to the grid: its first trait's
    // least-squares means, estimated as below.
    const QString fileName = QFileInfo(LoadedFileName).fileName();
    if (ImportFieldBook(SheetBlock, varnel::fieldbook::Source{sheetName, fileName})) {
        SheetBlock.clear();
        m_gridWorkbook = LoadedFileName;
        WorkbookLoaded();
        FollowFieldBook(); // the windows' titles, which WorkbookLoaded set anew, name the trait too
        return;
    }

    const int populationRows = SheetLastRow - (headingRow ? 1 : 0);
    const varnel::sheet::SheetPlace place{sheetName, headingRow ? 1 : 0, fileName};
    m_gridWorkbook = LoadedFileName;
    {
        const TStringGrid::DirectWrites writes(*StringGrid1);
        // What the sheet does not cover in the columns the estimation uses must not keep an
        // earlier workbook's texts: a missing mean then fails as an empty cell does.
        varnel::sheet::emptyCellsBeyondSheet(StringGrid1->store(), std::max(populationRows, 1), SheetLastColumn);
        try {
            varnel::sheet::fillCellsFromBlock(StringGrid1->store(), SheetBlock, populationRows, SheetLastColumn,
                                              ImportRow, ImportColumn, separator);
        } catch (const varnel::Error& e) {
            throw varnel::sheet::fillErrorAt(e, SheetBlock, ImportRow, ImportColumn, place);
        }
    }
    SheetBlock.clear();
    StringGrid1->setRowCount(StringGrid1->RowCount() - 1);
    StringGrid1->setColCount(varnel::sheet::importedColumnCount(SheetLastColumn, headingRow));

    try {
        CalculateEstimates();
    } catch (const varnel::Error& e) {
        throw varnel::sheet::estimationErrorAt(e, StringGrid1->store(), EstimationRow, place, separator);
    }

    StringGrid1->setVisible(true);
    BitBtn1->setEnabled(true);
    PlotarGrfico1->setEnabled(true);
    RarBar1->setVisible(false);
    WorkbookLoaded();
}
