// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1Import.h"

#include "core/NumberText.h"
#include "X11Windows.h"
#include "Dialogs.h"
#include "RarBar.h"
#include "sheet/SheetImport.h"
#include "StringGrid.h"
#include "Unit1.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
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

    ExcelApplication1.Connect();
    try {
        ExcelApplication1.Workbooks().Open(LoadedFileName);
        ImportWorkbook = ExcelApplication1.Workbooks().Item(1);
        ImportWorksheet = ImportWorkbook->Worksheets().Item(1);
        ImportWorksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        SheetLastRow = ExcelApplication1.ActiveCell().Row();
        SheetLastColumn = ExcelApplication1.ActiveCell().Column();
        StringGrid1->setColCount(SheetLastColumn);
        const varnel::sheet::ExcelRange lastCell =
            ExcelApplication1.Cells().Item(SheetLastRow, SheetLastColumn);
        SheetBlock = ExcelApplication1.Range(QStringLiteral("A1"), lastCell).Value2();
        ExcelApplication1.Quit();
    } catch (...) {
        ExcelApplication1.Disconnect();
        throw;
    }
    ExcelApplication1.Disconnect();

    {
        const TStringGrid::DirectWrites writes(*StringGrid1);
        varnel::sheet::fillCellsFromBlock(StringGrid1->store(), SheetBlock, SheetLastRow, SheetLastColumn,
                                          ImportRow, ImportColumn, varnel::DecimalSeparator::current());
    }
    SheetBlock.clear();
    StringGrid1->setRowCount(StringGrid1->RowCount() - 1);
    StringGrid1->setColCount(StringGrid1->ColCount() + 9);

    CalculateEstimates();

    StringGrid1->setVisible(true);
    BitBtn1->setEnabled(true);
    PlotarGrfico1->setEnabled(true);
    RarBar1->setVisible(false);
}
