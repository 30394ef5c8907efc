/*
 * Draws the inbreeding depression bar chart from the estimates grid and lets the user reorder,
 * copy and save it. When the window goes from hidden to shown, showEvent calls FormShow, which
 * drops the old series, notes the workbook name and has a new series built and filled. Filling
 * copies the grid's rows into m_bars, and showBarsInOrder draws from that copy, so a change of
 * order does not read the grid again. The buttons and menu items run their handlers through
 * guarded, so an exception ends at the handler.
 */
#include "Unit2.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "FormControls.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QValueAxis>

#include <algorithm>
#include <exception>
#include <numeric>

// Null until a chart window is assigned, so code that follows the field book tests it before use.
TForm2* Form2 = nullptr;
// A QPointer, so it turns null by itself when FormShow deletes the series; the handlers that can
// run without a series test it.
QPointer<varnel::ui::TBarSeries> BarSeries;

namespace {

using varnel::ui::TBarSeries;

constexpr quint32 kBarColor = 12609640;

// The file types "Salvar imagem como…" offers; PNG at three scales for print.
struct ImageType
{
    // The dialog shows this text and SaveImageClick compares the answer with it to find the entry,
    // so no two entries may share a text.
    const char16_t* filter;
    varnel::ui::TChart::ImageFormat format;
    int scale;
};
// The first entry is the one preselected in the dialog and the fallback when the answer's filter
// matches none, so the table must not become empty.
constexpr ImageType kImageTypes[] = {
    {u"Imagem PNG 1× (*.png)", varnel::ui::TChart::ImageFormat::Png, 1},
    {u"Imagem PNG 2× (*.png)", varnel::ui::TChart::ImageFormat::Png, 2},
    {u"Imagem PNG 4× (*.png)", varnel::ui::TChart::ImageFormat::Png, 4},
    {u"Imagem SVG (*.svg)", varnel::ui::TChart::ImageFormat::Svg, 1},
    {u"Documento PDF (*.pdf)", varnel::ui::TChart::ImageFormat::Pdf, 1},
};

// Null means the application's own clipboard; setClipboardSource puts another one in its place.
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
    // The bars' tips name them also while the main window has the focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Centring uses rect(), so it has to come after setFixedSize. Without a primary screen the
    // window keeps its default position.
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
    QValueAxis* bottom = Chart1->BottomAxis();
    bottom->setTitleText(QStringLiteral("Cultivares"));
    bottom->setTitleFont(titleFont);
    bottom->setTitleBrush(Qt::black);
    bottom->setLabelsAngle(-90);
    QValueAxis* left = Chart1->LeftAxis();
    left->setTitleText(QStringLiteral("Depressão por endogamia (B%)"));
    left->setTitleFont(titleFont);
    left->setTitleBrush(Qt::black);
    // With the axis reversed, smaller values lie higher: a B% of -20 is drawn above the zero line,
    // so stronger depression gives a taller bar.
    left->setReverse(true);
    left->setLabelsVisible(true);

    Chart1->SetBarToolTip([this](int index) { return barToolTip(index); });

    ChartMenu = new QMenu(this);
    CopyImageAction = ChartMenu->addAction(QStringLiteral("Copiar imagem"));
    SaveImageAction = ChartMenu->addAction(QStringLiteral("Salvar imagem como…"));
    ChartMenu->addSeparator();
    QMenu* orderMenu = ChartMenu->addMenu(QStringLiteral("Ordenar barras"));
    auto* orderGroup = new QActionGroup(this);
    OrderGridAction = orderMenu->addAction(QStringLiteral("Na ordem da grade"));
    OrderDepressionAction = orderMenu->addAction(QStringLiteral("Por B% (maior depressão primeiro)"));
    OrderInbredMeanAction = orderMenu->addAction(QStringLiteral("Por u+a (maior primeiro)"));
    for (QAction* action : {OrderGridAction, OrderDepressionAction, OrderInbredMeanAction}) {
        action->setCheckable(true);
        orderGroup->addAction(action);
        // Connected to triggered, which only a user's choice emits. The setChecked calls here and
        // in showBarsInOrder therefore do not start another redraw.
        connect(action, &QAction::triggered, this, [this] { varnel::ui::guarded([this] { OrderClick(); }); });
    }
    OrderGridAction->setChecked(true);
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ChartMenu->popup(Chart1->viewport()->mapToGlobal(position)); });
    connect(CopyImageAction, &QAction::triggered, this,
            [this] { varnel::ui::guarded([this] { BitBtn1Click(); }); });
    connect(SaveImageAction, &QAction::triggered, this,
            [this] { varnel::ui::guarded([this] { SaveImageClick(); }); });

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

// Runs on showing, and is also called by the main window while the chart is visible and the trait
// changes. It rebuilds everything from the grid as it now stands.
void TForm2::FormShow()
{
    // The chart has to let go of its series before the next step deletes them.
    Chart1->EmptySeriesList(this);
    // Series emptied out of the chart are never used again.
    qDeleteAll(findChildren<TBarSeries*>(Qt::FindDirectChildrenOnly));
    Chart1->SetDecimalSeparator(varnel::DecimalSeparator::current());
    // Noted before the bars are built, so the suggested picture name belongs to the workbook
    // charted and not to one loaded later.
    m_builtFrom = GridWorkbookName ? GridWorkbookName() : QString();
    BuildBarSeries();
}

// The series is attached before it is filled, so when a cell fails to convert the rows read before
// it are still on the chart as the error goes out.
void TForm2::BuildBarSeries()
{
    BarSeries = new TBarSeries(this);
    Chart1->Attach(BarSeries);
    BarSeries->setName(QStringLiteral("Cultivares"));
    BarSeries->setLabelsVisible(false);
    BarSeries->SetShowInLegend(false);
    FillBarSeries(BarSeries, m_grid);
}

// Takes the name from column 0, B% from column 8 and u+a from column 12. The last is kept as text
// and parsed only when that order is chosen, so a bad u+a does not stop the chart in the other
// orders. If column 8 fails in row 4, rows 1 to 3 are charted and the error is then rethrown.
void TForm2::FillBarSeries(TBarSeries* series, const varnel::CellStore& grid)
{
    series->Clear();
    m_bars.clear();
    const QChar separator = varnel::DecimalSeparator::current();
    // A cell that does not convert ends the filling; the rows before it are charted.
    std::exception_ptr failure;
    // Row 0 holds the headings, so a grid with nothing below it gives an empty chart and no error.
    for (int row = 1; row < grid.rowCount(); ++row) {
        try {
            const qreal value = qreal(varnel::parseNumber(grid.cell(8, row), separator));
            m_bars.push_back({grid.cell(0, row).toString(), value, grid.cell(12, row).toString()});
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    try {
        showBarsInOrder(series);
    } catch (...) {
        // The first failure wins: an error in ordering is reported only if reading the rows raised
        // none.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Sorts indices and leaves m_bars in grid order, so going back to that order needs no new reading.
void TForm2::showBarsInOrder(TBarSeries* series)
{
    std::vector<size_t> order(m_bars.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::exception_ptr failure;
    if (OrderDepressionAction->isChecked()) {
        // Ascending, because stronger depression is a lower number: -12, 5, -30 is drawn as -30,
        // -12, 5. The stable sort keeps equal values in grid order.
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return m_bars[a].depression < m_bars[b].depression; });
    } else if (OrderInbredMeanAction->isChecked()) {
        try {
            const QChar separator = varnel::DecimalSeparator::current();
            std::vector<long double> means;
            means.reserve(m_bars.size());
            // All the means are parsed before sorting starts, so a cell that fails leaves the
            // order untouched. Means 80, 95, 95 give the indices 1, 2, 0.
            for (const Bar& bar : m_bars)
                means.push_back(varnel::parseNumber(bar.inbredMean, separator));
            std::stable_sort(order.begin(), order.end(),
                             [&means](size_t a, size_t b) { return means[a] > means[b]; });
        } catch (...) {
            // The bars stay in the grid's order, and the menu says so.
            failure = std::current_exception();
            // The group is exclusive, so this also unchecks the u+a item.
            OrderGridAction->setChecked(true);
        }
    }
    {
        series->Clear();
        const QColor color = varnel::ui::colorFromTColor(kBarColor);
        const varnel::ui::SeriesUpdate update(series);
        for (size_t index : order)
            series->AddBar(m_bars[index].depression, m_bars[index].name, color);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The index counts bars as drawn, so name and value come from the series; m_bars is in grid order
// and could give another cultivar. Both texts go into one arg call, which keeps a name containing
// "%2" from being taken for a placeholder.
QString TForm2::barToolTip(int index) const
{
    if (!BarSeries || index < 0 || index >= BarSeries->Count())
        return QString();
    return QStringLiteral("%1\nB%: %2")
        .arg(BarSeries->Labels().value(index),
             varnel::formatFixed4(BarSeries->Value(index), varnel::DecimalSeparator::current()));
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

// Closing only hides the window; the next showing builds a new series.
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

void TForm2::SaveImageClick()
{
    QStringList filters;
    for (const ImageType& type : kImageTypes)
        filters.append(QString::fromUtf16(type.filter));
    const QString folder = m_imageFolder.isEmpty() ? QDir::homePath() : m_imageFolder;
    const varnel::ui::SaveRequest request{QStringLiteral("Salvar imagem como"),
                                          QDir(folder).filePath(DefaultImageName()),
                                          filters, filters.constFirst()};
    const auto answer = varnel::ui::DialogSeam::current().getSaveFileName(this, request);
    if (!answer)
        return;

    // The type comes from the name's extension when it is one of ours, else from the
    // type chosen in the dialog; the scale from the chosen type when that is a PNG.
    const ImageType* chosen = &kImageTypes[0];
    for (const ImageType& type : kImageTypes)
        if (QString::fromUtf16(type.filter) == answer->filter)
            chosen = &type;
    auto format = chosen->format;
    const QString suffix = QFileInfo(answer->path).suffix().toLower();
    if (suffix == u"png")
        format = varnel::ui::TChart::ImageFormat::Png;
    else if (suffix == u"svg")
        format = varnel::ui::TChart::ImageFormat::Svg;
    else if (suffix == u"pdf")
        format = varnel::ui::TChart::ImageFormat::Pdf;
    // The name decides the format and the chosen type the scale: "a.svg" with PNG 4× chosen gives
    // SVG at scale 4, and "a.png" with PDF chosen gives PNG at scale 1.
    const int scale = chosen->format == varnel::ui::TChart::ImageFormat::Png ? chosen->scale : 1;

    Chart1->SaveImage(answer->path, format, scale);
    // Reached only if saving did not throw, so a failed save leaves the suggested folder as it
    // was.
    m_imageFolder = QFileInfo(answer->path).absolutePath();
}

QString TForm2::DefaultImageName() const
{
    // Only the last extension is dropped: "ensaio.2.xls" suggests "ensaio.2 - gráfico.png".
    const QString workbook = QFileInfo(m_builtFrom).completeBaseName();
    return workbook.isEmpty() ? QStringLiteral("Gráfico de estimativas.png")
                              : workbook + QStringLiteral(" - gráfico.png");
}

void TForm2::OrderClick()
{
    if (BarSeries)
        showBarsInOrder(BarSeries);
}

// Applies to the whole program, not to one window; null brings back the application's clipboard.
void TForm2::setClipboardSource(ClipboardSource source)
{
    clipboardSource = source;
}
