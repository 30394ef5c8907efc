// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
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

// Loads Qt's own Brazilian Portuguese texts (file dialog, standard buttons). False when
// the catalogue is not installed: Qt's texts then stay in English.
bool installQtTranslations(QCoreApplication& app);
