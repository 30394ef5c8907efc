// SPDX-License-Identifier: GPL-3.0-or-later
#include "VarnelApplication.h"

#include "Dialogs.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QFont>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTranslator>

// The resource sits in a static library: naming it keeps it in the program.
static void initIconResource()
{
    Q_INIT_RESOURCE(varnel_icon);
}

VarnelApplication::VarnelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    // The title of the program's boxes; the program file keeps its name.
    varnel::ui::setApplicationTitle(QStringLiteral("Varnel"));
    installQtTranslations(*this);
}

VarnelApplication::~VarnelApplication()
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        delete *it;
    m_windows.clear();
    Form4 = nullptr;
    UEmail = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    releaseUnit1State();
}

bool VarnelApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        varnel::ui::reportException(e);
    } catch (...) {
        varnel::ui::reportUnknownException();
    }
    return false;
}

void VarnelApplication::setMainWindow(TForm1* window)
{
    // A mail connection still waiting would keep the program alive until its time-out.
    connect(window, &TForm1::closed, this, [] {
        if (UEmail)
            UEmail->programClosing();
    });
    connect(window, &TForm1::closed, this, &QCoreApplication::quit);
}

void installFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

bool installQtTranslations(QCoreApplication& app)
{
    // The interface is Portuguese whatever the system's language; the number formats stay
    // the user's.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false; // without the catalogue Qt's texts stay in English; nothing else changes
    }
    return QCoreApplication::installTranslator(translator);
}

QIcon applicationIcon(const QString& name)
{
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    // Drawn by Qt's SVG library itself, which the program links: no image plugin to be found.
    initIconResource();
    QSvgRenderer svg(QStringLiteral(":/varnel/varnel.svg"));
    QIcon icon;
    if (!svg.isValid())
        return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
