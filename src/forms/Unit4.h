// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stats/Analysis.h"

#include <QWidget>

#include <optional>
#include <vector>

class QChartView;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace varnel {
class CellStore;
}

// The detailed analysis: per population, the figures breeding papers report beside the
// fitted line (observed depression, curvature, the exact line), and, once the breeder types
// the trial's error mean square, replicates and error degrees of freedom, the inference that
// error allows. The table is rebuilt from the grid each time the window is shown.
class TForm4 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm4(const varnel::CellStore& grid, QWidget* parent = nullptr);

    QLabel* lblNota;
    QLineEdit* edtQMR;
    QLineEdit* edtRepeticoes;
    QLineEdit* edtGL;
    QLabel* lblErro;
    QTableView* tblAnalise;
    QStandardItemModel* Analise;
    QChartView* grfPopulacao;

    // Reads the populations from the grid and fills the table.
    void FormShow();
    // Reads the three inputs and refills the table; a bad entry is marked at its field.
    void InputsChange();
    // Draws the selected population's means against F with the fitted line.
    void PlotSelected();

    // The trial error as typed; nullopt when the inputs are empty, incomplete or bad.
    const std::optional<varnel::TrialError>& trialError() const { return m_error; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Population
    {
        QString name;
        double s0, s1, s2;
    };
    void fillTable();

    const varnel::CellStore& m_grid;
    std::vector<Population> m_populations;
    std::optional<varnel::TrialError> m_error;
};

extern TForm4* Form4;
