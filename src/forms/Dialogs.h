// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QString>
#include <QStringList>

class QWidget;

namespace varnel::ui {

enum class MessageIcon { None, Information, Warning, Error };

struct MessageRequest
{
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
};

// A file-save dialog: the name proposed (a full path: its folder is where the dialog
// opens) and the file types offered, the first one preselected unless selectedFilter
// names another.
struct SaveRequest
{
    QString caption;
    QString suggestedPath;
    QStringList filters; // "Imagem PNG (*.png)"
    QString selectedFilter;
};

struct SaveAnswer
{
    QString path;   // absolute, with the chosen type's suffix when the user typed none
    QString filter; // the entry of SaveRequest::filters that was chosen
};

struct PasswordRequest
{
    QString prompt;
    // Without a keyring to keep the password, "remember" is shown disabled with this tool tip.
    bool rememberAvailable = true;
    QString rememberUnavailableReason;
};

struct PasswordAnswer
{
    QString password;
    bool remember = false;
};

// Every modal box and file dialog of the program goes through here, so tests can
// install a replacement that answers at once instead of blocking on a modal loop.
class DialogSeam
{
public:
    virtual ~DialogSeam() = default;
    // Modal box with one OK button.
    virtual void showMessage(QWidget* parent, const MessageRequest& request) = 0;
    // File-open dialog; nullopt when the user cancels.
    virtual std::optional<QString> getOpenFileName(QWidget* parent, const QString& nameFilter) = 0;
    // Masked password prompt with a "remember" check box; nullopt when the user cancels.
    // Modal to the parent's window only, so that the other windows (the main window's close
    // above all) stay free while it is up.
    virtual std::optional<PasswordAnswer> askPassword(QWidget* parent, const PasswordRequest& request) = 0;
    // File-save dialog that asks before replacing an existing file; nullopt when the
    // user cancels. A replacement that does not answer it cancels.
    virtual std::optional<SaveAnswer> getSaveFileName(QWidget* parent, const SaveRequest& request);

    // Modal question with the buttons Yes and No, No the default; true for Yes. A seam that
    // does not implement it answers No.
    virtual bool askYesNo(QWidget* parent, const MessageRequest& request);

    static DialogSeam& current();
    // Replaces the active seam (tests); nullptr restores the real dialogs. Not owned.
    static void install(DialogSeam* seam);
};

// The application's title, the caption of the program's boxes: the one the program sets;
// without one, the program file's name without its folder, cut at the first ".", every
// letter after the first in lower case.
QString applicationTitle();
// Not Qt's application display name: on X11 Qt appends that to every window's caption.
void setApplicationTitle(const QString& title);

// The text the error box shows: a full stop is appended when the message's last
// character sorts above '.'.
QString errorBoxText(const QString& message);

void showMessage(QWidget* parent, const QString& text, MessageIcon icon = MessageIcon::None,
                 const QString& caption = QString());
void showErrorBox(const QString& message);

void reportException(const std::exception& e) noexcept;
void reportUnknownException() noexcept;

// Runs one event handler; an exception ends it and is shown in the error box, so
// none ever reaches Qt's event loop.
template <class Handler> void guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        reportException(e);
    } catch (...) {
        reportUnknownException();
    }
}

} // namespace varnel::ui
