// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fieldbook/FieldBook.h"
#include "report/GridWriter.h"
#include "stats/FieldTrial.h"

#include <QObject>

#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class TForm1;

// What the main window holds while a field book is loaded: its plots, the trait chosen and
// that trait's fit, and the menu "Caráter" (after "Arquivo") that lists the traits. It lives
// as a child of the main window; with a workbook of means there is none of it and the menu
// bar is as it always was.
class FieldBookSession : public QObject
{
    Q_OBJECT
public:
    // The main window's, made on first use.
    static FieldBookSession& of(TForm1& form);
    // The main window's, or null before it was made.
    static const FieldBookSession* find(const TForm1& form);

    // The menu item "Análise de variância…" in "Arquivo", enabled with "Plotar Gráfico".
    QAction* AnaliseVariancia1 = nullptr;
    // "Caráter", in the menu bar only while a field book is loaded; one checkable item per trait.
    QMenu* Carater1 = nullptr;

    bool loaded() const { return m_book.has_value(); }
    const varnel::fieldbook::FieldBook& book() const { return *m_book; }
    int trait() const { return m_trait; }
    QString traitName() const;
    const varnel::stats::TrialFit& fit() const { return m_fit; }

    // The import's step after reading the block: false when row 1 does not make a field book
    // (any earlier field book is then forgotten and the import goes on as for means). For a
    // field book: reads it, estimates its first trait into the grid with the gauge, as the
    // import does, and lists the traits. Throws varnel::Error for a field book that cannot be
    // analysed; the grid and the field book held so far stay as they were.
    bool importBlock(const varnel::sheet::Variant& block, const QString& sheetName);

    // Whether the first row of a sheet (the values of A1 to its last column) makes it a
    // field book. Throws varnel::Error when it names one of its three columns twice.
    static bool headsFieldBook(const varnel::sheet::Variant& firstRow);

    // The titles and contents of the chart, the detailed analysis and the analysis of
    // variance, for the trait chosen (or for no field book).
    void followTrait();

    // Estimates another trait, with the gauge, as a load does; the other windows follow.
    void chooseTrait(int trait);

    // Per trait: "Estimativas", "Análise" and "ANOVA" named after the trait, the chosen
    // trait's first (a .csv holds the first worksheet only). A trait whose model cannot be
    // fitted is left out.
    varnel::report::OutputWorkbook exportedSheets(QChar decimalSeparator) const;

    // The analysis-of-variance window, made on first use and kept by the main window.
    void showAnovaWindow();

    // A means workbook is loading: the field book, its menu and its windows' contents go.
    void forget();

private:
    explicit FieldBookSession(TForm1& form);
    void setUpMenu();
    // Fits `trait` and puts its means into the grid, then the estimation with the gauge.
    void estimate(int trait, varnel::stats::TrialFit fit);

    TForm1& m_form;
    std::optional<varnel::fieldbook::FieldBook> m_book;
    int m_trait = 0;
    varnel::stats::TrialFit m_fit;
    QActionGroup* m_traitGroup = nullptr;
};

// Called by the main window as it is made: the menu item "Análise de variância…".
void setUpFieldBookActions(TForm1& form);
