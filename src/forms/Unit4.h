// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stats/Analysis.h"

#include <QWidget>

#include <optional>
#include <utility>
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
    QLabel* lblErroQMR;        // beside its field: what is wrong with it
    QLabel* lblErroRepeticoes;
    QLabel* lblErroGL;
    QLabel* lblErro;           // what the three fields together still lack
    QTableView* tblAnalise;
    QStandardItemModel* Analise;
    QChartView* grfPopulacao;

    // Reads the populations from the grid and fills the table.
    void FormShow();
    // The workbook the grid now holds computed, named in the title; an open window reads
    // the grid again. Empty: nothing is loaded, and the window closes.
    void SetWorkbook(const QString& fileName);
    // Reads the three inputs and refills the table; a bad entry is marked at its field.
    void InputsChange();
    // Draws the selected population's means against F with the fitted line.
    void PlotSelected();
    // The selected rows as tab-separated lines in the table's order, under a line of the
    // shown columns' headings; texts as shown.
    QString SelectionText() const;
    // Puts SelectionText() on the clipboard (Ctrl+C, or "Copiar" in the table's menu).
    void CopySelection();

    // The trial error as typed; nullopt when the inputs are empty, incomplete or bad.
    const std::optional<varnel::TrialError>& trialError() const { return m_error; }

    // A field book's trait (Unit4FieldBook.cpp): QMR, r and df come from its fit and each
    // population's standard errors from its own means' covariance; the three fields show
    // them and take no typing. nullopt goes back to the typed error.
    void setFittedError(std::optional<varnel::FittedTrialError> error);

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
    std::optional<varnel::FittedTrialError> m_fitted;
    std::optional<std::pair<int, Qt::SortOrder>> m_sort; // the order the user chose
    bool m_refilling = false;
};

extern TForm4* Form4;
