// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupArguments.h"

#include "Dialogs.h"
#include "Unit1.h"

#include <QFileInfo>

namespace varnel::ui {

// The loop only collects what it finds and the verdict comes after it, because a later help option
// must still win over an earlier wrong one. The result holds a workbook or an error but never
// both, and neither when the action is Help or Version.
StartupArguments parseStartupArguments(const QStringList& arguments)
{
    StartupArguments result;
    QStringList files;
    QString wrongOption;
    bool optionsEnded = false;
    // Index 0 is the program's name, so an empty list, or one with that name alone, gives Run with
    // no workbook.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only the first "--" is swallowed; a second one is taken as a file name.
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.startsWith(u'-')) {
            if (argument == u"-h" || argument == u"--help" || argument == u"-?")
                result.action = StartupArguments::Action::Help;
            else if (argument == u"-v" || argument == u"--version") {
                // Help outranks version in either order: "-v -h" and "-h -v" both end as Help.
                if (result.action != StartupArguments::Action::Help)
                    result.action = StartupArguments::Action::Version;
            } else if (wrongOption.isEmpty())
                wrongOption = argument;
        } else {
            // A lone "-" lands here too, and so does an empty argument.
            files << argument;
        }
    }
    // Leaves before the errors are looked at, so "--bogus -h" still gives help.
    if (result.action != StartupArguments::Action::Run)
        return result;

    // Quoted names end the message with a quote, so the error box adds no full stop to them.
    if (!wrongOption.isEmpty())
        result.error = QStringLiteral("Opção desconhecida: \"%1\"").arg(wrongOption);
    else if (files.size() > 1)
        result.error =
            QStringLiteral("Só um arquivo pode ser carregado de cada vez (foram dados %1)").arg(files.size());
    else if (files.size() == 1 && files.front().isEmpty())
        result.error = QStringLiteral("Nome de arquivo vazio");
    else if (files.size() == 1)
        // The dialog answers with a full path, and the status bar shows it.
        result.workbook = QFileInfo(files.front()).absoluteFilePath();
    return result;
}

QString startupHelpText()
{
    return QStringLiteral(
        "Usage: varnel [OPTION] [WORKBOOK]\n"
        "Opens Varnel's main window. With WORKBOOK, loads it at once as \"Carregar XLS\" loads\n"
        "the file chosen in its dialog, and computes the estimates.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Show this help and exit.\n"
        "  -v, --version  Show the version and exit.\n"
        "  --             Take what follows as the workbook, even if it begins with \"-\".\n"
        "\n"
        "Qt's standard options (-platform, -style, ...) are accepted as well.\n"
        "See varnel(1) for the workbook formats and the mail settings file.\n");
}

void applyStartupArguments(TForm1& window, const StartupArguments& arguments)
{
    if (!arguments.error.isEmpty())
        showErrorBox(arguments.error);
    else if (!arguments.workbook.isEmpty())
        window.LoadWorkbookFile(arguments.workbook);
}

} // namespace varnel::ui
