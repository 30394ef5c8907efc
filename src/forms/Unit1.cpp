// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include "fieldbook/LoadedFieldBook.h"

#include "core/Estimation.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "FormatSettings.h"
#include "FormControls.h"
#include "RarBar.h"
#include "StatusBar.h"
#include "StringGrid.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "X11Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TForm1* Form1 = nullptr;
QString LoadedFileName;
int EstimationPass = 0;
int EstimationRow = 0;

void releaseUnit1State()
{
    releaseImportState();
    LoadedFileName.clear();
}

namespace {

const QString windowCaption = QStringLiteral("..:: Varnel 1.0 2007 - Auxílio nos cálculos de endogamia");
const QString successText = QStringLiteral("CALCULOS REALIZADOS COM SUCESSO");
const QString loadedFilePrefix = QStringLiteral("Arquivo carregado :::>     ");
constexpr int statusBarHeight = 24;
const QString nothingLoadedForAnalysisText =
    QStringLiteral("Nenhuma planilha carregada: use \"Carregar XLS\" antes de abrir a análise detalhada.");

// The controls keep their designed places whatever the size; only the status bar follows
// the bottom edge at full width (when the window is maximised).
class ClientArea final : public QWidget
{
public:
    using QWidget::QWidget;
    QWidget* bottomBar = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (bottomBar)
            bottomBar->setGeometry(0, height() - statusBarHeight, width(), statusBarHeight);
    }
};

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      // Every format the import reads first, then one entry per format.
      OpenDialog1(QStringLiteral("Planilhas (*.xls *.xlsx *.xlsm *.ods *.csv);;Arquivos do Excel (*.xls);;"
                                 "Pasta de trabalho do Excel (*.xlsx);;"
                                 "Pasta de trabalho do Excel habilitada para macro (*.xlsm);;"
                                 "Planilha OpenDocument (*.ods);;Texto CSV (*.csv)"))
{
    setWindowTitle(windowCaption);
    setFont(varnel::ui::pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setBackgroundRole(QPalette::Button); // clBtnFace
    setAutoFillBackground(true);

    auto* client = new ClientArea(this);
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    StringGrid1 = new TStringGrid(client);
    StringGrid1->setGeometry(0, 48, 721, 329);

    BitBtn1 = varnel::ui::commandButton(QStringLiteral("Gráfico"), QRect(544, 0, 115, 41), client);
    BitBtn1->setEnabled(false);

    StatusBar1 = new TStatusBar(client);
    StatusBar1->setColor(clMoneyGreen);
    StatusBar1->addPanel(450);
    StatusBar1->addPanel(50);
    client->bottomBar = StatusBar1;

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    BitBtn2 = varnel::ui::commandButton(QStringLiteral("Carregar XLS"), QRect(424, 0, 115, 41), client);

    MainMenu1 = menuBar();
    MainMenu1->setFont(QApplication::font()); // menus use the system's menu font, not the window's
    Arquivo1 = MainMenu1->addMenu(QStringLiteral("Arquivo"));
    CarregarXLS1 = Arquivo1->addAction(QStringLiteral("Carregar XLS"));
    // Keys beside the captions, which keep their text (no accelerator letters).
    CarregarXLS1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    PlotarGrfico1 = Arquivo1->addAction(QStringLiteral("Plotar Gráfico"));
    PlotarGrfico1->setEnabled(false);
    Analisedetalhada1 = Arquivo1->addAction(QStringLiteral("Análise detalhada…"));
    Analisedetalhada1->setEnabled(false);
    connect(PlotarGrfico1, &QAction::enabledChanged, Analisedetalhada1, &QAction::setEnabled);
    SetUpFieldBook(); // "Análise de variância…" and, with a field book, "Caráter"
    ExportarparaExcel1 = Arquivo1->addAction(QStringLiteral("Exportar para Excel"));
    Sair1 = Arquivo1->addAction(QStringLiteral("Sair"));
    Sair1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Sobre1 = MainMenu1->addAction(QStringLiteral("Contato"));

    // The gauge's stored settings arrive in the order its properties are published.
    RarBar1 = new TRarBar(client);
    RarBar1->setGeometry(326, 0, 59, 377);
    RarBar1->setColors(rarBarScheme(rcLightGreen).colors);
    RarBar1->setMin(0);
    RarBar1->setMax(100);
    RarBar1->setProgress(0);
    RarBar1->setFont(varnel::ui::pixelFont(QStringLiteral("Arial"), 16, true));
    RarBar1->setFontColor(4755464);
    RarBar1->setShowPercentage(true);
    RarBar1->setX(0);
    RarBar1->setY(5);
    RarBar1->setColorScheme(rcLightGreen);
    RarBar1->setColor(clBtnFace);
    // It lies under the grid and is seen only while the grid is hidden.
    RarBar1->stackUnder(StringGrid1);

    setTabOrder(StringGrid1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn1);

    m_designedSize = QSize(designedClientWidth, designedClientHeight + MainMenu1->sizeHint().height());
    // A fixed border: the window manager is told minimum = maximum, so it offers no resize.
    setFixedSize(m_designedSize);

    connectHandlers();
    Timer1->start();
    varnel::ui::guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() = default;

void TForm1::connectHandlers()
{
    using varnel::ui::guarded;
    // Every handler gets its sender and runs guarded, so an error ends it with the error box.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn2Click(sender()); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([&] { Timer1Timer(sender()); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(sender()); }); });
    connect(Sair1, &QAction::triggered, this, [this] { guarded([&] { Sair1Click(sender()); }); });
    connect(CarregarXLS1, &QAction::triggered, this,
            [this] { guarded([&] { CarregarXLS1Click(sender()); }); });
    connect(PlotarGrfico1, &QAction::triggered, this,
            [this] { guarded([&] { PlotarGrfico1Click(sender()); }); });
    connect(Analisedetalhada1, &QAction::triggered, this,
            [this] { guarded([&] { Analisedetalhada1Click(sender()); }); });
    connect(Sobre1, &QAction::triggered, this, [this] { guarded([&] { Sobre1Click(sender()); }); });
    connect(ExportarparaExcel1, &QAction::triggered, this,
            [this] { guarded([&] { ExportarparaExcel1Click(sender()); }); });
}

void TForm1::FormCreate(QObject*)
{
    TimeFormatSettings& time = programTimeFormat();
    time.timeSeparator = u':';
    time.shortTimeFormat = QStringLiteral("HH:MM");
    RarBar1->hide();
}

void TForm1::Timer1Timer(QObject*)
{
    StatusBar1->setPanelText(1, creditText);
}

void TForm1::BitBtn1Click(QObject*)
{
    if (!Form2)
        return;
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TForm1::Sair1Click(QObject*)
{
    close();
}

void TForm1::CarregarXLS1Click(QObject*)
{
    BitBtn2->click();
}

void TForm1::PlotarGrfico1Click(QObject*)
{
    BitBtn1->click();
}

void TForm1::Analisedetalhada1Click(QObject*)
{
    if (m_loadedWorkbook.isEmpty()) {
        varnel::ui::showMessage(this, nothingLoadedForAnalysisText, varnel::ui::MessageIcon::Information);
        return;
    }
    if (!Form4)
        return;
    Form4->show();
    Form4->raise();
    Form4->activateWindow();
}

void TForm1::ForgetLoadedWorkbook()
{
    m_loadedWorkbook.clear();
}

void TForm1::LoadFailed()
{
    if (Form4)
        Form4->SetWorkbook(QString());
    // Nothing is loaded now: the analysis-of-variance window must not go on showing an earlier
    // field book as if it were this workbook's.
    FieldBook1->forget();
}

void TForm1::WorkbookLoaded()
{
    m_loadedWorkbook = LoadedFileName;
    if (Form4)
        Form4->SetWorkbook(m_loadedWorkbook);
}

void TForm1::Sobre1Click(QObject*)
{
    if (UEmail)
        UEmail->exec();
}

void TForm1::WriteColumnHeadings()
{
    varnel::writeColumnHeadings(StringGrid1->store());
    StringGrid1->storeChanged();
}

void TForm1::CalculateEstimates()
{
    {
        const TStringGrid::DirectWrites writes(*StringGrid1);
        varnel::runEstimation(StringGrid1->store(), *RarBar1, EstimationPass, EstimationRow,
                              varnel::DecimalSeparator::current());
        RarBar1->setProgress(0);
        WriteColumnHeadings();
    }
    // No parent: the box is centred on the screen.
    varnel::ui::showMessage(nullptr, successText, varnel::ui::MessageIcon::None);
    StatusBar1->setPanelText(0, loadedFilePrefix + LoadedFileName);
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        placeAtScreenCentre();
    }
    QMainWindow::showEvent(event);
}

// The whole window, frame included, is centred on the screen. The window manager reports
// the frame it draws only once the window is mapped, so it is asked beforehand; a window
// manager that does not answer leaves the client area centred instead.
void TForm1::placeAtScreenCentre()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    // What Qt already knows of the frame: move() places a frame Qt knows, else the client area.
    const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QMargins frame =
        varnel::ui::frameExtentsBeforeMapping(this, std::chrono::milliseconds(200)).value_or(known);
    QRect outer(QPoint(0, 0), size().grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    move(outer.topLeft() + QPoint(frame.left() - known.left(), frame.top() - known.top()));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
