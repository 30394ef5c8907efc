// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/GridWriter.h"

#include <optional>
#include <QMainWindow>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class TRarBar;
class TStatusBar;
class TStringGrid;

namespace varnel::fieldbook {
class LoadedFieldBook;
struct Source;
} // namespace varnel::fieldbook
namespace varnel::sheet {
class Variant;
}

// The main window: the estimates grid, the column gauge that stands in for it while a
// workbook is loaded and computed, the two command buttons, the status bar and the menu.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, in the window description's order.
    TStringGrid* StringGrid1;
    QPushButton* BitBtn1; // "Gráfico"
    TStatusBar* StatusBar1;
    QTimer* Timer1;
    QPushButton* BitBtn2;      // "Carregar XLS"
    const QString OpenDialog1; // the workbook dialog's name filter
    QMenuBar* MainMenu1;
    QMenu* Arquivo1;
    QAction* Sobre1;
    QAction* CarregarXLS1;
    QAction* PlotarGrfico1;
    QAction* Analisedetalhada1; // enabled together with PlotarGrfico1
    QAction* AnaliseVariancia1; // "Análise de variância…", enabled together with PlotarGrfico1
    QAction* ExportarparaExcel1;
    QAction* Sair1;
    TRarBar* RarBar1;
    // "Caráter", in the menu bar only while a field book is loaded; one checkable item per trait.
    QMenu* Carater1;
    // The field book loaded, if any, and the trait chosen (Unit1FieldBook.cpp).
    varnel::fieldbook::LoadedFieldBook* FieldBook1;

    // Event handlers.
    void BitBtn2Click(QObject* Sender); // the workbook import (Unit1Import.cpp)
    void Timer1Timer(QObject* Sender);
    void FormCreate(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void Sair1Click(QObject* Sender);
    void CarregarXLS1Click(QObject* Sender);
    void PlotarGrfico1Click(QObject* Sender);
    void Analisedetalhada1Click(QObject* Sender);
    void Sobre1Click(QObject* Sender);
    void ExportarparaExcel1Click(QObject* Sender); // the grid to a workbook (Unit1Export.cpp)

    // A field book (Unit1FieldBook.cpp). The import's step after reading the block: false
    // when row 1 does not head a field book (any earlier one is forgotten and the import
    // goes on as for means); else the book is read and its first trait estimated into the
    // grid with the gauge. Throws varnel::Error for a book that cannot be analysed.
    bool ImportFieldBook(const varnel::sheet::Variant& block, const varnel::fieldbook::Source& source);
    // Estimates another trait, with the gauge, as a load does; the other windows follow.
    void ChooseTrait(int trait);
    // The analysis-of-variance window, made on first use and kept by the main window.
    void ShowAnovaWindow();

    // The worksheets "Exportar para Excel" writes (Unit1Export.cpp).
    varnel::report::OutputWorkbook ExportedSheets() const;

    // Row 0 of the grid: the 13 column headings.
    void WriteColumnHeadings();
    // Computes columns 4 to 12 of every data row in 100 passes while the gauge follows the
    // pass number; then the headings, the success box and the file panel. Errors go to
    // the caller with the grid as far as it was written.
    void CalculateEstimates();

    // Runs BitBtn2Click as if its dialog had answered with `fileName` (a workbook opened
    // from the file manager); errors end it with the error box, as for a click.
    void LoadWorkbookFile(const QString& fileName);

    // The workbook whose computed figures the grid holds: the last load that went through;
    // empty before the first one and after a load that failed (the grid then holds part of
    // that load). The detailed analysis and the export follow it.
    const QString& LoadedWorkbook() const { return m_loadedWorkbook; }
    // The workbook whose cells the grid holds, computed or not: the chart names its pictures
    // after it.
    const QString& GridWorkbook() const { return m_gridWorkbook; }

    // The client area as designed: 724 x 404 below the menu.
    static constexpr int designedClientWidth = 724;
    static constexpr int designedClientHeight = 404;

signals:
    // The window was closed: the program ends, whatever other window is open.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void placeAtScreenCentre();
    void ForgetLoadedWorkbook();
    void LoadFailed();
    void WorkbookLoaded();
    void SetUpFieldBook();
    void EstimateChosenTrait();
    // The menu "Caráter", the windows' titles and contents, after the book or trait changed.
    void FollowFieldBook();
    void ShowFieldBookInAnovaWindow();
    varnel::report::OutputWorkbook FieldBookSheets(QChar decimalSeparator) const;
    QActionGroup* m_traitGroup = nullptr;
    QString m_loadedWorkbook;
    QString m_gridWorkbook;
    QSize m_designedSize;
    bool m_placed = false;
    std::optional<QString> m_givenWorkbook; // the dialog's answer, when LoadWorkbookFile gives it
};

extern TForm1* Form1;

// Module-level state of the main window's unit, live for the whole run.
extern QString LoadedFileName; // full path of the last workbook chosen
extern int EstimationPass;     // pass under way during an estimation, 1..100
extern int EstimationRow;      // grid row being computed

// Releases the import's module-level state (Unit1Import.cpp).
void releaseImportState();
// Shut-down: the import's state, then LoadedFileName.
void releaseUnit1State();

// The credit text that the timer writes into the status bar's second panel.
inline const QString creditText = QStringLiteral("      ..:: Varnel 1.0 2007 ::..     Orvaldi  ");
