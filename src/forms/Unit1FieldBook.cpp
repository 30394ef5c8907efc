// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of a loaded field book: the menu "Caráter" and "Análise de
// variância…", the trait's means in the grid, and the other windows following the trait.
// The book itself and the choice of trait live in varnel::fieldbook::LoadedFieldBook.
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "fieldbook/LoadedFieldBook.h"
#include "fieldbook/TraitAnalysis.h"
#include "RarBar.h"
#include "StatusBar.h"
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
#include <QScopeGuard>
#include <QTimer>

#include <functional>

namespace {

const QString traitMark = QStringLiteral(" – Caráter: ");

// The window's own title, then the trait while a field book is loaded.
void titleFor(QWidget* window, const QString& trait)
{
    QString title = window->windowTitle();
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
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWidget*>(watched))
                QTimer::singleShot(0, window, [window, this] { titleFor(window, m_trait()); });
        return false;
    }

private:
    std::function<QString()> m_trait;
};

} // namespace

void TForm1::SetUpFieldBook()
{
    FieldBook1 = new varnel::fieldbook::LoadedFieldBook(this);
    connect(FieldBook1, &varnel::fieldbook::LoadedFieldBook::changed, this, [this] { FollowFieldBook(); });

    AnaliseVariancia1 = new QAction(QStringLiteral("Análise de variância…"), this);
    AnaliseVariancia1->setEnabled(PlotarGrfico1->isEnabled());
    Arquivo1->addAction(AnaliseVariancia1);
    connect(PlotarGrfico1, &QAction::enabledChanged, AnaliseVariancia1, &QAction::setEnabled);
    connect(AnaliseVariancia1, &QAction::triggered, this,
            [this] { varnel::ui::guarded([this] { ShowAnovaWindow(); }); });

    Carater1 = new QMenu(QStringLiteral("Caráter"), this);
    Carater1->setFont(MainMenu1->font());
    m_traitGroup = new QActionGroup(this);
    m_traitGroup->setExclusive(true);
}

bool TForm1::ImportFieldBook(const varnel::sheet::Variant& block, const varnel::fieldbook::Source& source)
{
    if (!FieldBook1->load(block, source, varnel::DecimalSeparator::current()))
        return false;
    EstimateChosenTrait();
    return true;
}

void TForm1::ChooseTrait(int trait)
{
    // A trait that cannot be fitted leaves the choice, and so the menu's check, where it was.
    const auto resync = qScopeGuard([this] { FollowFieldBook(); });
    FieldBook1->chooseTrait(trait);
    EstimateChosenTrait();
}

void TForm1::EstimateChosenTrait()
{
    const varnel::fieldbook::FieldBook& book = FieldBook1->book();
    RarBar1->setVisible(true);
    StringGrid1->setVisible(false);
    {
        const TStringGrid::DirectWrites writes(*StringGrid1);
        varnel::fieldbook::fillMeans(StringGrid1->store(), book, FieldBook1->fit(),
                                     varnel::DecimalSeparator::current());
    }
    StringGrid1->setRowCount(int(book.populations.size()) + 1);
    FollowFieldBook(); // before the estimation's success box, as the grid is
    CalculateEstimates();
    StringGrid1->setVisible(true);
    BitBtn1->setEnabled(true);
    PlotarGrfico1->setEnabled(true);
    RarBar1->setVisible(false);
    FollowFieldBook();
    // The columns left out and the numbers read from text, said once after the load.
    if (const QString notice = FieldBook1->notice(); !notice.isEmpty()) {
        StatusBar1->setPanelText(0, StatusBar1->panelText(0) + QStringLiteral(" — ") + notice);
        StatusBar1->setToolTip(notice);
    }
}

void TForm1::FollowFieldBook()
{
    const bool loaded = FieldBook1->isLoaded();
    // "Caráter" lists the book's traits, the chosen one checked. Its items are made anew only
    // for other traits: a choice of trait keeps them.
    QStringList traits;
    if (loaded)
        for (const auto& t : FieldBook1->book().traits)
            traits << t.name;
    QList<QAction*> actions = m_traitGroup->actions();
    QStringList listed;
    for (const QAction* action : actions)
        listed << action->text();
    if (listed != traits) {
        for (QAction* action : actions)
            delete action;
        Carater1->clear();
        for (int t = 0; t < int(traits.size()); ++t) {
            QAction* action = Carater1->addAction(traits[t]);
            action->setCheckable(true);
            m_traitGroup->addAction(action);
            connect(action, &QAction::triggered, this,
                    [this, t] { varnel::ui::guarded([this, t] { ChooseTrait(t); }); });
        }
        actions = m_traitGroup->actions();
    }
    for (int t = 0; t < int(actions.size()); ++t)
        actions[t]->setChecked(t == FieldBook1->trait());
    if (loaded) {
        if (!MainMenu1->actions().contains(Carater1->menuAction()))
            MainMenu1->insertMenu(Sobre1, Carater1);
    } else {
        MainMenu1->removeAction(Carater1->menuAction());
        StatusBar1->setToolTip(QString());
    }

    const QString trait = FieldBook1->traitName();
    const auto currentTrait = [this] { return FieldBook1->traitName(); };
    for (QWidget* window : {static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form4)}) {
        if (!window)
            continue;
        if (!window->findChild<TitleKeeper*>(QString(), Qt::FindDirectChildrenOnly))
            window->installEventFilter(new TitleKeeper(window, currentTrait));
        titleFor(window, trait);
    }
    if (Form4) {
        Form4->setFittedError(loaded ? std::optional(varnel::fittedTrialError(FieldBook1->fit())) : std::nullopt);
        if (Form4->isVisible())
            Form4->FormShow();
    }
    if (Form2 && Form2->isVisible())
        Form2->FormShow();
    ShowFieldBookInAnovaWindow();
}

void TForm1::ShowFieldBookInAnovaWindow()
{
    if (!Form5)
        return;
    const bool loaded = FieldBook1->isLoaded();
    Form5->showTrait(FieldBook1->traitName(), loaded ? &FieldBook1->fit() : nullptr,
                     loaded ? FieldBook1->book().populations : QStringList(), FieldBook1->notice());
}

void TForm1::ShowAnovaWindow()
{
    if (!Form5) {
        Form5 = new TForm5(this);
        connect(Form5, &QObject::destroyed, [] { Form5 = nullptr; });
    }
    ShowFieldBookInAnovaWindow();
    Form5->show();
    Form5->raise();
    Form5->activateWindow();
}
