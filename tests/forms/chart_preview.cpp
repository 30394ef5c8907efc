// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the chart window over a made-up grid, for looking at it by eye:
//   chart_preview COUNT [long] [small] [legend] [shot FILE.png] [save FILE.(png|svg|pdf) [SCALE]]
// "long" gives the populations long names that differ only at their end, "small" values
// below 1 in magnitude; "legend"
// ticks "Mostrar Legenda"; "shot" writes what the window shows and quits; "save"
// writes the picture "Salvar imagem como…" would write and quits.
#include "core/CellStore.h"
#include "core/NumberText.h"
#include "Unit2.h"

#include <QApplication>
#include <QCheckBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int count = args.value(0, QStringLiteral("12")).toInt();
    const bool longNames = args.contains(QStringLiteral("long"));
    const long double unit = args.contains(QStringLiteral("small")) ? 0.02L : 1.0L;
    const QChar separator = varnel::DecimalSeparator::current();

    varnel::CellStore grid;
    grid.setColCount(13);
    grid.setRowCount(count + 1);
    grid.setCell(0, 0, QStringLiteral("População"));
    grid.setCell(8, 0, QStringLiteral("B%"));
    grid.setCell(12, 0, QStringLiteral("u+a"));
    for (int i = 0; i < count; ++i) {
        const QString name = longNames ? QStringLiteral("População Experimental Nº %1").arg(i + 1)
                                       : QStringLiteral("C%1").arg(i + 1);
        grid.setCell(0, i + 1,
                     i == 0 && longNames && count == 1 ? QStringLiteral("Cultivar Único Muito Longo de Teste")
                                                       : name);
        grid.setCell(8, i + 1, varnel::formatFixed4((-5.0L - (i * 7 % 40) - 0.1234L) * unit, separator));
        grid.setCell(12, i + 1, varnel::formatFixed4(3.0L + (i * 11 % 17) * 0.25L, separator));
    }

    TForm2 form(grid);
    form.show();
    if (args.contains(QStringLiteral("legend")))
        form.CheckBox1->click();
    const qsizetype shot = args.indexOf(QStringLiteral("shot"));
    if (shot >= 0) {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        form.grab().save(args.value(shot + 1));
        return 0;
    }
    const qsizetype save = args.indexOf(QStringLiteral("save"));
    if (save >= 0) {
        const QString path = args.value(save + 1);
        const QString suffix = path.section(u'.', -1);
        const auto format = suffix == u"svg"   ? varnel::ui::TChart::ImageFormat::Svg
                            : suffix == u"pdf" ? varnel::ui::TChart::ImageFormat::Pdf
                                               : varnel::ui::TChart::ImageFormat::Png;
        form.Chart1->SaveImage(path, format, args.value(save + 2, QStringLiteral("1")).toInt());
        return 0;
    }
    return app.exec();
}
