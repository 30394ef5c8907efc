// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldBookSession.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "fieldbook/TraitAnalysis.h"
#include "RarBar.h"
#include "report/AnovaSheet.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Holds a loaded field book beside the main window's grid. importBlock fits the first trait and
// chooseTrait another; both hand the fit to estimate, which fills the grid, runs the form's
// estimation and lets followTrait pass trait and fit on to the other windows. m_book, m_trait and
// m_fit belong together: m_trait indexes m_book->traits and m_fit is that trait's fit, so they
// must change together. exportedSheets fits the remaining traits into grids of its own and leaves
// this state alone.
const QString traitMark = QStringLiteral(" – Caráter: ");

// The window's own title, then the trait while a field book is loaded.
void titleFor(QWidget* window, const QString& trait)
{
    QString title = window->windowTitle();
    // Cutting at the mark first lets a repeated call replace the trait instead of adding a second
    // one: "T – Caráter: A" turns into "T – Caráter: B", and an empty trait leaves "T".
    if (const qsizetype at = title.indexOf(traitMark); at >= 0)
        title.truncate(at);
    window->setWindowTitle(trait.isEmpty() ? title : title + traitMark + trait);
}

// Puts the trait back into a window's title after the window has set its own on showing.
class TitleKeeper : public QObject
{
public:
    TitleKeeper(QObject* parent, std::function<QString()> trait) : QObject(parent), m_trait(std::move(trait)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The zero timer fires once control is back in the event loop, after the window's own show
        // handling has set its title. With the window as context, the call is dropped if the
        // window is destroyed first.
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWidget*>(watched))
                QTimer::singleShot(0, window, [window, this] { titleFor(window, m_trait()); });
        // The event is only observed; returning true would keep it from the window.
        return false;
    }

private:
    std::function<QString()> m_trait;
};

} // namespace

FieldBookSession& FieldBookSession::of(TForm1& form)
{
    if (auto* session = form.findChild<FieldBookSession*>(QString(), Qt::FindDirectChildrenOnly))
        return *session;
    // The constructor makes the session a child of the form, which therefore owns it and is where
    // the next findChild finds it.
    return *new FieldBookSession(form);
}

const FieldBookSession* FieldBookSession::find(const TForm1& form)
{
    return form.findChild<FieldBookSession*>(QString(), Qt::FindDirectChildrenOnly);
}

FieldBookSession::FieldBookSession(TForm1& form) : QObject(&form), m_form(form)
{
    setUpMenu();
}

void FieldBookSession::setUpMenu()
{
    AnaliseVariancia1 = new QAction(QStringLiteral("Análise de variância…"), &m_form);
    // enabledChanged reports later changes only, so the present state has to be copied once by
    // hand.
    AnaliseVariancia1->setEnabled(m_form.PlotarGrfico1->isEnabled());
    m_form.Arquivo1->insertAction(m_form.ExportarparaExcel1, AnaliseVariancia1);
    connect(m_form.PlotarGrfico1, &QAction::enabledChanged, AnaliseVariancia1, &QAction::setEnabled);
    connect(AnaliseVariancia1, &QAction::triggered, this,
            [this] { varnel::ui::guarded([this] { showAnovaWindow(); }); });

    // The menu is made here but stays out of the menu bar until importBlock inserts it.
    Carater1 = new QMenu(QStringLiteral("Caráter"), &m_form);
    Carater1->setFont(m_form.MainMenu1->font());
    m_traitGroup = new QActionGroup(this);
    m_traitGroup->setExclusive(true);
}

bool FieldBookSession::headsFieldBook(const varnel::sheet::Variant& firstRow)
{
    return varnel::fieldbook::detectLayout(firstRow).has_value();
}

QString FieldBookSession::traitName() const
{
    // An empty name stands for "no field book"; titleFor relies on it to drop the trait from a
    // title.
    return m_book ? m_book->traits[size_t(m_trait)].name : QString();
}

bool FieldBookSession::importBlock(const varnel::sheet::Variant& block, const QString& sheetName)
{
    const std::optional<varnel::fieldbook::Layout> layout = varnel::fieldbook::detectLayout(block, sheetName);
    if (!layout) {
        forget();
        return false;
    }
    varnel::fieldbook::FieldBook book =
        varnel::fieldbook::readFieldBook(block, *layout, varnel::DecimalSeparator::current(), sheetName);
    // Reading and fitting work on locals, so an exception from either leaves the members, the menu
    // and the grid untouched.
    varnel::stats::TrialFit fit = varnel::fieldbook::fitTrait(book, 0);

    // Until estimate() sets it, m_trait is still the index into the earlier book and may be out of
    // range for this one; nothing in between may call traitName().
    m_book = std::move(book);
    // actions() returns a copy of the list, so deleting an action, which also takes it out of the
    // group, does not disturb the loop.
    for (QAction* action : m_traitGroup->actions())
        delete action;
    Carater1->clear();
    // Items join the group in trait order, so position t in the group is trait t; chooseTrait
    // indexes the group's actions on that basis.
    for (int t = 0; t < int(m_book->traits.size()); ++t) {
        QAction* action = Carater1->addAction(m_book->traits[size_t(t)].name);
        action->setCheckable(true);
        action->setChecked(t == 0);
        m_traitGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, t] {
            varnel::ui::guarded([this, t] { chooseTrait(t); });
        });
    }
    // When one field book replaces another, the menu is already in the bar.
    if (!m_form.MainMenu1->actions().contains(Carater1->menuAction()))
        m_form.MainMenu1->insertMenu(m_form.Sobre1, Carater1);
    estimate(0, std::move(fit));
    return true;
}

void FieldBookSession::chooseTrait(int trait)
{
    if (!m_book || trait < 0 || trait >= int(m_book->traits.size()))
        return;
    const QList<QAction*> actions = m_traitGroup->actions();
    // Until the new trait is estimated the check stays where the grid is.
    actions[m_trait]->setChecked(true);
    // The click has already moved the exclusive check, and the line above moved it back; if the
    // fit throws, the check still agrees with the grid. setChecked does not emit triggered, so
    // chooseTrait is not entered again.
    varnel::stats::TrialFit fit = varnel::fieldbook::fitTrait(*m_book, trait);
    actions[trait]->setChecked(true);
    estimate(trait, std::move(fit));
}

void FieldBookSession::estimate(int trait, varnel::stats::TrialFit fit)
{
    m_trait = trait;
    m_fit = std::move(fit);
    m_form.RarBar1->setVisible(true);
    m_form.StringGrid1->setVisible(false);
    {
        const TStringGrid::DirectWrites writes(*m_form.StringGrid1);
        varnel::fieldbook::fillMeans(m_form.StringGrid1->store(), *m_book, m_fit,
                                     varnel::DecimalSeparator::current());
    }
    // One row more than there are populations: 12 populations give 13 rows.
    m_form.StringGrid1->setRowCount(int(m_book->populations.size()) + 1);
    followTrait(); // before the estimation's success box, as the grid is
    m_form.CalculateEstimates();
    m_form.StringGrid1->setVisible(true);
    m_form.BitBtn1->setEnabled(true);
    // This also enables AnaliseVariancia1, through the connection made in setUpMenu.
    m_form.PlotarGrfico1->setEnabled(true);
    m_form.RarBar1->setVisible(false);
    // The second call runs FormShow of the visible windows again, now that the estimation has
    // finished.
    followTrait();
}

void FieldBookSession::followTrait()
{
    const QString trait = traitName();
    const auto currentTrait = [this] { return traitName(); };
    for (QWidget* window : {static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form4)}) {
        if (!window)
            continue;
        if (!window->findChild<TitleKeeper*>(QString(), Qt::FindDirectChildrenOnly))
            window->installEventFilter(new TitleKeeper(window, currentTrait));
        titleFor(window, trait);
    }
    if (Form4) {
        // The error is handed over before FormShow, so a refresh runs with the current fit's
        // value; without a book it is cleared.
        Form4->setFittedError(m_book ? std::optional(varnel::fittedTrialError(m_fit)) : std::nullopt);
        if (Form4->isVisible())
            Form4->FormShow();
    }
    if (Form2 && Form2->isVisible())
        Form2->FormShow();
    // The pointer refers to the member m_fit, whose contents estimate() and forget() replace; each
    // of them calls followTrait afterwards.
    if (Form5)
        Form5->showTrait(trait, m_book ? &m_fit : nullptr, m_book ? m_book->populations : QStringList());
}

void FieldBookSession::forget()
{
    if (!m_book)
        return;
    m_book.reset();
    m_trait = 0;
    m_fit = {};
    // Only the bar entry goes; the old items stay in the menu until the next importBlock deletes
    // them.
    m_form.MainMenu1->removeAction(Carater1->menuAction());
    // Must follow the reset, so that traitName() is empty and the windows receive no fit.
    followTrait();
}

varnel::report::OutputWorkbook FieldBookSession::exportedSheets(QChar separator) const
{
    varnel::report::OutputWorkbook sheets;
    if (!m_book)
        return sheets;
    // The chosen trait leads and the others keep their order: with trait 2 of four chosen, the
    // order is 2, 0, 1, 3.
    std::vector<int> order{m_trait};
    for (int t = 0; t < int(m_book->traits.size()); ++t)
        if (t != m_trait)
            order.push_back(t);
    QStringList shortNames;
    for (int t : order)
        shortNames << varnel::fieldbook::shortTraitName(m_book->traits[size_t(t)].name);
    // The names are used in threes, in the sequence of `order`: position 1 takes entries 3, 4 and
    // 5. They are fixed before any fit, so a trait left out does not shift the names of the
    // others.
    const QStringList names = varnel::report::traitSheetNames(
        {varnel::report::estimatesSheetName, varnel::report::analysisSheetName, varnel::report::anovaSheetName},
        shortNames);
    for (size_t i = 0; i < order.size(); ++i) {
        const int t = order[i];
        varnel::stats::TrialFit fit;
        varnel::CellStore grid; // another trait's, made here
        const bool shown = t == m_trait;
        if (shown) {
            fit = m_fit;
        } else {
            try {
                fit = varnel::fieldbook::fitTrait(*m_book, t);
                varnel::fieldbook::fillMeans(grid, *m_book, fit, separator);
                // Discards the progress, so an export does not move the window's gauge.
                class NoProgress final : public varnel::ProgressSink
                {
                public:
                    void setProgress(int) override {}
                } progress;
                int pass = 0, row = 0;
                varnel::runEstimationPasses(grid, progress, pass, row, separator, 1);
                varnel::writeColumnHeadings(grid);
            } catch (const varnel::Error&) {
                continue; // the window shows this trait's error when it is chosen
            }
        }
        // The shown trait's sheet reads the window's grid as it is written; another trait's
        // keeps the grid made for it.
        const varnel::CellStore& source = shown ? m_form.StringGrid1->store() : grid;
        // Built before the estimates sheet because that one moves `grid` away, and `source` may
        // refer to it. It is still added second, which keeps the order estimates, analysis, ANOVA.
        varnel::report::OutputSheet analysis = varnel::report::analysisSheet(
            source, separator, varnel::fittedTrialError(fit), names[qsizetype(i * 3 + 1)]);
        sheets.push_back(
            shown ? varnel::report::estimatesSheet(source, separator, names[qsizetype(i * 3)])
                  : varnel::report::estimatesSheet(std::move(grid), separator, names[qsizetype(i * 3)]));
        sheets.push_back(std::move(analysis));
        sheets.push_back(varnel::report::anovaSheet(fit, m_book->populations, separator, names[qsizetype(i * 3 + 2)]));
    }
    return sheets;
}

void FieldBookSession::showAnovaWindow()
{
    if (!Form5) {
        Form5 = new TForm5(&m_form);
        // The main window owns Form5; clearing the global on destruction makes the null checks
        // here and in followTrait valid.
        connect(Form5, &QObject::destroyed, [] { Form5 = nullptr; });
    }
    Form5->showTrait(traitName(), m_book ? &m_fit : nullptr, m_book ? m_book->populations : QStringList());
    Form5->show();
    Form5->raise();
    Form5->activateWindow();
}

void setUpFieldBookActions(TForm1& form)
{
    // The reference is not needed: making the session is what adds the menu item.
    FieldBookSession::of(form);
}
