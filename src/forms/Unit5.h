// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QStandardItemModel;
class QTableView;

namespace varnel::stats {
struct TrialFit;
}

// The analysis of variance of the field book's chosen trait: the table (FV, GL, SQ, QM, F,
// Pr>F, the splits indented, then the general mean, the CV and any adjustment for missing
// plots) and the least-squares means with their standard errors and the plots behind them.
// Each table's context menu copies either table as tab-separated text.
class TForm5 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* lblCarater;
    QTableView* tblAnova;
    QStandardItemModel* Anova;
    QTableView* tblMedias;
    QStandardItemModel* Medias;
    QAction* CopiarAnova1;  // "Copiar a análise de variância"
    QAction* CopiarMedias1; // "Copiar as médias"

    QLabel* lblAviso; // the field book's columns left out and numbers read from text

    // The trait's tables; with no fit (a workbook of means) the window says what it needs.
    // `notice` says what of the book was left out or read from text.
    void showTrait(const QString& trait, const varnel::stats::TrialFit* fit, const QStringList& populations,
                   const QString& notice = {});

    // The tables as tab-separated text: the headings, then one line per row.
    QString anovaText() const;
    QString meansText() const;
};

// Created with the main window's menu item, owned by the main window.
extern TForm5* Form5;
