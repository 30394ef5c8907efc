#pragma once

#include "BarChart.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <vector>

class QAction;
class QCheckBox;
class QClipboard;
class QMenu;
class QPushButton;
class QTabWidget;

namespace varnel {
class CellStore;
}

// The chart window: the percentage inbreeding depression (grid column 8) of every
// population as a bar labelled with its name (column 0). The series is rebuilt from
// the grid each time the window goes from hidden to shown.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(const varnel::CellStore& grid, QWidget* parent = nullptr);

    varnel::ui::TChart* Chart1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QCheckBox* CheckBox1;

    // The chart's context menu.
    QMenu* ChartMenu;
    QAction* CopyImageAction;
    QAction* SaveImageAction;
    QAction* OrderGridAction;       // bars in the grid's rows' order (the default)
    QAction* OrderDepressionAction; // by B%, the greatest depression first
    QAction* OrderInbredMeanAction; // by u+a, the highest first

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void CheckBox1Click();
    void SaveImageClick();
    void OrderClick();

    // The workbook whose cells the grid holds; read when the chart is built, so that its
    // pictures are named after the workbook they show.
    std::function<QString()> GridWorkbookName;
    // The file name a picture of the chart is offered under.
    QString DefaultImageName() const;

    void BuildBarSeries();
    void FillBarSeries(varnel::ui::TBarSeries* series, const varnel::CellStore& grid);

    // Where "Copiar BMP" puts the chart; tests replace it to simulate a clipboard that
    // cannot be used. nullptr restores the application's clipboard.
    using ClipboardSource = QClipboard* (*)();
    static void setClipboardSource(ClipboardSource source);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A population as the latest show read it from the grid.
    struct Bar
    {
        QString name;
        qreal depression;   // B%, column 8
        QString inbredMean; // u+a, column 12, read only to order by it
    };
    void showBarsInOrder(varnel::ui::TBarSeries* series);
    QString barToolTip(int index) const;

    const varnel::CellStore& m_grid;
    std::vector<Bar> m_bars;
    QString m_imageFolder; // where the latest picture was saved
    QString m_builtFrom;   // the workbook of the latest show
};

extern TForm2* Form2;
// The series built at the latest show; null until the window has been shown once.
extern QPointer<varnel::ui::TBarSeries> BarSeries;
