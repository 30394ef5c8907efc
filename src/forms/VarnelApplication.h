// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QIcon>
#include <vector>

class TForm1;

// The application object: owns the program's windows for the whole run, ends the
// program when the main window closes, and shows in the error box any error that escaped
// an event handler (each handler already runs guarded; this is the backstop).
class VarnelApplication : public QApplication
{
    Q_OBJECT
public:
    VarnelApplication(int& argc, char** argv);
    // Destroys the windows, last created first, then releases the main window's unit state.
    ~VarnelApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    template <class Window> Window* adopt(Window* window)
    {
        m_windows.push_back(window);
        return window;
    }

    // Closing this window ends the event loop whatever other window is open.
    void setMainWindow(TForm1* window);

private:
    std::vector<QWidget*> m_windows;
};

// The window descriptions name "MS Sans Serif" and "Arial"; Liberation Sans has their
// metrics, so the texts fit the designed sizes.
void installFontSubstitutes();

// The program's icon: the icon theme's of that name where the theme holds it (the package
// installs it into hicolor), otherwise the one built into the program, drawn from the same
// SVG. A system without hicolor-icon-theme, which the package only recommends, has no theme
// to find it in.
QIcon applicationIcon(const QString& name);

// Loads Qt's own Brazilian Portuguese texts (file dialog, standard buttons). False when
// the catalogue is not installed: Qt's texts then stay in English.
bool installQtTranslations(QCoreApplication& app);
