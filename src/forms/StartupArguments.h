// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class TForm1;

namespace varnel::ui {

// What the command line of the window program asks for: "varnel [WORKBOOK]", or help or
// the version. A desktop entry starts it with the workbook a file manager opened.
struct StartupArguments
{
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    QString workbook; // absolute path of the workbook to load at start; empty for none
    QString error;    // why the arguments are wrong; shown once the window is up
};

// `arguments` begins with the program's name, as argv does. Help and version win over
// anything else before a "--"; a wrong argument loads nothing.
StartupArguments parseStartupArguments(const QStringList& arguments);

QString startupHelpText();

// Once the main window shows: the error box for wrong arguments, or the workbook loaded
// as "Carregar XLS" loads the file its dialog answers with. Nothing for no argument.
void applyStartupArguments(TForm1& window, const StartupArguments& arguments);

} // namespace varnel::ui
