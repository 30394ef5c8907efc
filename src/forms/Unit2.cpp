#include "Unit2.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "FormControls.h"

#include <QBarCategoryAxis>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QValueAxis>

TForm2* Form2 = nullptr;
QPointer<varnel::ui::TBarSeries> BarSeries;

namespace {

using varnel::ui::TBarSeries;

constexpr quint32 kBarColor = 12609640;

TForm2::ClipboardSource clipboardSource = nullptr;

QClipboard* currentClipboard()
{
    return clipboardSource ? clipboardSource() : QGuiApplication::clipboard();
}

} // namespace

TForm2::TForm2(const varnel::CellStore& grid, QWidget* parent) : QWidget(parent, Qt::Window), m_grid(grid)
{
    setWindowTitle(QStringLiteral("Form2"));
    setFixedSize(730, 571);
    setFont(varnel::ui::pixelFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);
    setAutoFillBackground(true);
    // A secondary window: the program ends when the main window closes, whether or
    // not the chart is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Chart1 = new varnel::ui::TChart(this);
    Chart1->setGeometry(8, 104, 713, 461);
    BitBtn1 = varnel::ui::commandButton(QStringLiteral("Copiar BMP"), QRect(32, 8, 75, 33), this);
    BitBtn2 = varnel::ui::commandButton(QStringLiteral("Fechar"), QRect(32, 48, 75, 33), this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(264, 0, 457, 97);
    TabSheet1 = new QWidget();
    TabSheet2 = new QWidget();
    TabSheet3 = new QWidget();
    PageControl1->addTab(TabSheet1, QStringLiteral("Títulos"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Cores"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Opções"));
    PageControl1->setCurrentIndex(0);
    CheckBox1 = new QCheckBox(QStringLiteral("Mostrar Legenda"), TabSheet3);
    CheckBox1->setGeometry(8, 4, 113, 17);
    CheckBox1->setChecked(false);

    setTabOrder(Chart1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, PageControl1);

    // Chart1's settings.
    const QFont titleFont = varnel::ui::pixelFont(QStringLiteral("Arial"), 13, true);
    QChart* chart = Chart1->chart();
    chart->setTitle(QStringLiteral("Estimativas de Depressão por Endogamia (B%)"));
    chart->setTitleFont(titleFont);
    chart->setTitleBrush(Qt::black);
    chart->setBackgroundBrush(Qt::white);
    chart->legend()->setVisible(true);
    QBarCategoryAxis* bottom = Chart1->BottomAxis();
    bottom->setTitleText(QStringLiteral("Cultivares"));
    bottom->setTitleFont(titleFont);
    bottom->setTitleBrush(Qt::black);
    bottom->setLabelsAngle(-90);
    QValueAxis* left = Chart1->LeftAxis();
    left->setTitleText(QStringLiteral("Depressão por endogamia (B%)"));
    left->setTitleFont(titleFont);
    left->setTitleBrush(Qt::black);
    left->setReverse(true);
    left->setLabelsVisible(true);

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { varnel::ui::guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { varnel::ui::guarded([this] { BitBtn2Click(); }); });
    connect(CheckBox1, &QCheckBox::clicked, this,
            [this] { varnel::ui::guarded([this] { CheckBox1Click(); }); });
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (the window mapped or
    // restored from an icon); only the change from hidden to shown rebuilds the chart.
    if (!event->spontaneous())
        varnel::ui::guarded([this] { FormShow(); });
}

void TForm2::FormShow()
{
    Chart1->EmptySeriesList(this);
    // Series emptied out of the chart are never used again.
    qDeleteAll(findChildren<TBarSeries*>(Qt::FindDirectChildrenOnly));
    BuildBarSeries();
}

void TForm2::BuildBarSeries()
{
    BarSeries = new TBarSeries(this);
    Chart1->Attach(BarSeries);
    BarSeries->setName(QStringLiteral("Cultivares"));
    BarSeries->setLabelsVisible(false);
    BarSeries->SetShowInLegend(false);
    FillBarSeries(BarSeries, m_grid);
}

void TForm2::FillBarSeries(TBarSeries* series, const varnel::CellStore& grid)
{
    series->Clear();
    const QColor color = varnel::ui::colorFromTColor(kBarColor);
    const QChar separator = varnel::DecimalSeparator::current();
    const varnel::ui::SeriesUpdate update(series);
    for (int row = 1; row < grid.rowCount(); ++row) {
        const qreal value = qreal(varnel::parseNumber(grid.cell(8, row), separator));
        series->AddBar(value, grid.cell(0, row), color);
    }
}

void TForm2::BitBtn1Click()
{
    const QImage image = Chart1->RenderToImage();
    QClipboard* clipboard = currentClipboard();
    if (!clipboard)
        throw varnel::Error(QStringLiteral("Cannot open clipboard"));
    clipboard->setImage(image);
    // A clipboard that silently refused the image must not be reported as a copy.
    if (clipboard->image().size() != image.size())
        throw varnel::Error(QStringLiteral("Cannot open clipboard"));
    // The two lines were joined by a lone carriage return; Qt's message box breaks
    // lines only at a line feed.
    varnel::ui::showMessage(this, QStringLiteral("Arquivo BMP copiado para\nÁrea de Trasferência"));
}

void TForm2::BitBtn2Click()
{
    Chart1->EmptySeriesList(this);
    close();
}

void TForm2::CheckBox1Click()
{
    if (BarSeries)
        BarSeries->SetShowInLegend(CheckBox1->isChecked());
}

void TForm2::setClipboardSource(ClipboardSource source)
{
    clipboardSource = source;
}
