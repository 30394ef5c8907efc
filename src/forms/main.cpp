// SPDX-License-Identifier: GPL-3.0-or-later
#include "RarBar.h"
#include "StartupArguments.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "VarnelApplication.h"

#include <cstdio>
#include <QIcon>
#include <QStringList>
#include <QTimer>

int main(int argc, char* argv[])
{
    // Help and version need no display, so they are answered before the application exists.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        using Action = varnel::ui::StartupArguments::Action;
        const Action action = varnel::ui::parseStartupArguments(arguments).action;
        if (action != Action::Run) {
            const QString text = action == Action::Help ? varnel::ui::startupHelpText()
                                                        : QStringLiteral("varnel " VARNEL_VERSION "\n");
            std::fputs(text.toLocal8Bit().constData(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }

    VarnelApplication app(argc, argv);
    // The installed desktop entry and icon carry this id; it ties the windows to them.
    QGuiApplication::setDesktopFileName(QStringLiteral(VARNEL_APP_ID));
    QGuiApplication::setWindowIcon(applicationIcon(QStringLiteral(VARNEL_APP_ID)));
    installFontSubstitutes();
    Form1 = app.adopt(new TForm1);
    Form2 = app.adopt(new TForm2(Form1->StringGrid1->store()));
    Form2->GridWorkbookName = [] { return Form1 ? Form1->GridWorkbook() : QString(); };
    UEmail = app.adopt(new TUEmail);
    Form4 = app.adopt(new TForm4(Form1->StringGrid1->store()));
    app.setMainWindow(Form1);
    Form1->show();
    // Qt's own options are gone from arguments() by now; what remains is ours.
    const varnel::ui::StartupArguments startup =
        varnel::ui::parseStartupArguments(QCoreApplication::arguments());
    QTimer::singleShot(0, Form1, [startup] { varnel::ui::applyStartupArguments(*Form1, startup); });
    return app.exec();
}
