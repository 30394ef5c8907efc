#pragma once

#include "BarChart.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QClipboard;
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

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void CheckBox1Click();

    void BuildBarSeries();
    void FillBarSeries(varnel::ui::TBarSeries* series, const varnel::CellStore& grid);

    // Where "Copiar BMP" puts the chart; tests replace it to simulate a clipboard that
    // cannot be used. nullptr restores the application's clipboard.
    using ClipboardSource = QClipboard* (*)();
    static void setClipboardSource(ClipboardSource source);

protected:
    void showEvent(QShowEvent* event) override;

private:
    const varnel::CellStore& m_grid;
};

extern TForm2* Form2;
// The series built at the latest show; null until the window has been shown once.
extern QPointer<varnel::ui::TBarSeries> BarSeries;
