// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit5.h"

#include "core/NumberText.h"
#include "report/AnovaSheet.h"
#include "stats/FieldTrial.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

// Shows one trait's analysis of variance and its means as two read-only tables and copies either
// as tab-separated text. showTrait drives the window: it sets the heading and the notice, has fill
// turn the report sheets made from the fit into item models, and fits the view to them. The copy
// actions read those same models back through tabText, so the clipboard carries the figures as the
// tables format them.
TForm5* Form5 = nullptr;

namespace {

const QString needsFieldBookText = QStringLiteral(
    "A análise de variância vem das parcelas de um caderno de campo: carregue uma planilha cuja linha 1 "
    "tenha os títulos População, Geração e Bloco, e uma coluna por caráter.");

// The sheet's first row as headings, the others as rows; figures aligned to the right.
void fill(QStandardItemModel& model, const varnel::report::OutputSheet& sheet)
{
    // clear() drops the headings as well as the rows, so an empty sheet leaves no columns behind.
    model.clear();
    if (sheet.rowCount() == 0)
        return;
    std::vector<varnel::report::OutputCell> scratch;
    QStringList headings;
    for (const auto& cell : sheet.row(0, scratch))
        headings << cell.text;
    model.setHorizontalHeaderLabels(headings);
    for (size_t r = 1; r < sheet.rowCount(); ++r) {
        QList<QStandardItem*> row;
        for (const auto& cell : sheet.row(r, scratch)) {
            auto* item = new QStandardItem(cell.text);
            item->setEditable(false);
            if (cell.kind == varnel::report::OutputCell::Kind::Number)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << item;
        }
        // The model takes ownership of the items. A row shorter than the headings leaves cells
        // without an item, and a longer one adds columns without a heading item; tabText reads
        // both as empty text.
        model.appendRow(row);
    }
}

QString tabText(const QStandardItemModel& model)
{
    QString text;
    // Headings and rows share this trimming. Only trailing blanks go, so the cells "CV", "", "12",
    // "" give CV, two tabs and 12, and the figure keeps its column. A cleared model still yields
    // one line break, from its empty heading line.
    const auto line = [&](auto cellAt) {
        QStringList fields;
        for (int c = 0; c < model.columnCount(); ++c)
            fields << cellAt(c);
        // Rows under the table (the mean, the CV, the note) fill fewer columns.
        while (!fields.isEmpty() && fields.back().isEmpty())
            fields.removeLast();
        text += fields.join(u'\t') + u'\n';
    };
    line([&](int c) { return model.horizontalHeaderItem(c) ? model.horizontalHeaderItem(c)->text() : QString(); });
    for (int r = 0; r < model.rowCount(); ++r)
        line([&](int c) { return model.item(r, c) ? model.item(r, c)->text() : QString(); });
    return text;
}

QTableView* tableFor(QStandardItemModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    // The view does not own its model; the constructor parents each model to the window instead.
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Compact rows: the whole analysis-of-variance table fits without scrolling.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    // With this policy the menu consists of the actions added to the table itself, so a table
    // without addActions has no menu.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    return table;
}

} // namespace

TForm5::TForm5(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Análise de variância"));
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 720);
    // The size must be set before this, since rect() supplies it. On an available area of 1920 by
    // 1040 at the origin the centres are (959, 519) and (319, 359), which puts the corner at (640,
    // 160).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    lblCarater = new QLabel(this);
    lblCarater->setWordWrap(true);
    lblAviso = new QLabel(this);
    lblAviso->setWordWrap(true);
    lblAviso->setObjectName(QStringLiteral("lblAviso"));
    Anova = new QStandardItemModel(this);
    tblAnova = tableFor(Anova, this);
    tblAnova->setObjectName(QStringLiteral("tblAnova"));
    Medias = new QStandardItemModel(this);
    tblMedias = tableFor(Medias, this);
    tblMedias->setObjectName(QStringLiteral("tblMedias"));

    // Both actions on both tables: whichever table the menu opens on, either can be copied.
    CopiarAnova1 = new QAction(QStringLiteral("Copiar a análise de variância"), this);
    CopiarMedias1 = new QAction(QStringLiteral("Copiar as médias"), this);
    for (QTableView* table : {tblAnova, tblMedias})
        table->addActions({CopiarAnova1, CopiarMedias1});
    // The text is built when the action fires, so it follows the latest showTrait.
    connect(CopiarAnova1, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(anovaText()); });
    connect(CopiarMedias1, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(meansText()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCarater);
    layout->addWidget(lblAviso);
    layout->addWidget(tblAnova);
    layout->addWidget(new QLabel(QStringLiteral("Médias de quadrados mínimos"), this));
    layout->addWidget(tblMedias, 1);
    // Stays last: it touches the labels, both tables and both copy actions.
    showTrait({}, nullptr, {});
}

// A null fit is the state without a field book. The window keeps no pointer to the fit, only the
// texts made from it.
void TForm5::showTrait(const QString& trait, const varnel::stats::TrialFit* fit, const QStringList& populations,
                       const QString& notice)
{
    lblAviso->setText(fit ? notice : QString());
    lblAviso->setVisible(fit && !notice.isEmpty());
    const QChar separator = varnel::DecimalSeparator::current();
    setWindowTitle(trait.isEmpty() ? QStringLiteral("Análise de variância")
                                   : QStringLiteral("Análise de variância – %1").arg(trait));
    if (!fit) {
        lblCarater->setText(needsFieldBookText);
        Anova->clear();
        Medias->clear();
    } else {
        QString text = QStringLiteral("Caráter: %1. Modelo: parcela = bloco + população × geração, em blocos "
                                      "casualizados.")
                           .arg(trait);
        // The total is the sum of both counts: 2 missing and 46 observed plots read "2 de 48".
        if (fit->adjusted)
            text += QStringLiteral(" Somas de quadrados do tipo III e médias de quadrados mínimos, ajustadas "
                                   "para %1 de %2 parcelas perdidas.")
                        .arg(fit->missingPlots)
                        .arg(fit->missingPlots + fit->observedPlots);
        lblCarater->setText(text);
        fill(*Anova, varnel::report::anovaTable(*fit, separator));
        fill(*Medias, varnel::report::meansTable(*fit, populations, separator));
    }
    CopiarAnova1->setEnabled(fit != nullptr);
    CopiarMedias1->setEnabled(fit != nullptr);
    // Both calls measure current contents, so the models must be filled first. The height set
    // below counts the heading apart from the rows: 12 rows of 22 pixels, a heading of 24 and a
    // frame of 1 give 264 + 24 + 2 + 2 = 292.
    tblAnova->resizeColumnsToContents();
    tblMedias->resizeColumnsToContents();
    // The analysis-of-variance table is short: all of it in view, the means take the rest.
    tblAnova->setMinimumHeight(tblAnova->horizontalHeader()->sizeHint().height() +
                               Anova->rowCount() * tblAnova->verticalHeader()->defaultSectionSize() +
                               2 * tblAnova->frameWidth() + 2);
}

QString TForm5::anovaText() const
{
    return tabText(*Anova);
}

QString TForm5::meansText() const
{
    return tabText(*Medias);
}
