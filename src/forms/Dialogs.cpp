// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include "core/Errors.h"

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace varnel::ui {
namespace {

// Shows the program's message, question, password and file dialogs, and turns errors into message
// boxes. The free functions fill in a caption or parent and call whichever DialogSeam is current:
// an installed one, or else the Qt-based RealDialogs object. The error helpers settle the text
// first, then go through showMessage to that same seam. Two pieces of state are shared by these
// calls, the installed seam pointer and the program title, and both can be replaced at any time.
// In RealDialogs the calls block until the user closes the dialog, and a cancelled prompt comes
// back as an empty optional.
QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

class RealDialogs final : public DialogSeam
{
public:
    void showMessage(QWidget* parent, const MessageRequest& request) override
    {
        QMessageBox box(toQt(request.icon), request.caption, request.text, QMessageBox::Ok, parent);
        box.exec();
    }

    std::optional<QString> getOpenFileName(QWidget* parent, const QString& nameFilter) override
    {
        QFileDialog dialog(parent, QString(), QString(), nameFilter);
        dialog.setFileMode(QFileDialog::AnyFile); // a typed name of a missing file is accepted
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        // The file may not exist, so the path is made absolute without resolving it on disk;
        // canonicalFilePath would return an empty string for a missing file.
        return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    }

    bool askYesNo(QWidget* parent, const MessageRequest& request) override
    {
        QMessageBox box(toQt(request.icon), request.caption, request.text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // Pressing Enter straight away answers No, so the action asked about needs a deliberate
        // Yes.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<PasswordAnswer> askPassword(QWidget* parent, const PasswordRequest& request) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(applicationTitle());
        // Modal to its own window only: the others stay free, so that closing the main window
        // still ends the program while the prompt is up.
        if (parent)
            dialog.setWindowModality(Qt::WindowModal);
        // The widgets are created with the dialog as parent, so they are destroyed with it on
        // every return path, and need no delete here.
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(request.prompt, &dialog);
        label->setTextFormat(Qt::PlainText); // the user name comes from the settings
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* edit = new QLineEdit(&dialog);
        edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        auto* remember = new QCheckBox(QStringLiteral("Lembrar a senha no chaveiro do sistema"), &dialog);
        remember->setObjectName(QStringLiteral("remember"));
        // The reason is escaped because the tool tip is rich text; a "<" in it would otherwise be
        // read as markup.
        if (!request.rememberAvailable) {
            remember->setEnabled(false);
            // As a paragraph, so that a long reason wraps instead of running off the screen.
            remember->setToolTip(
                QStringLiteral("<p>%1</p>").arg(request.rememberUnavailableReason.toHtmlEscaped()));
        }
        layout->addWidget(remember);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // An accepted empty password is still an answer, distinct from the empty optional of a
        // cancel. The check box counts only when remembering is available.
        return PasswordAnswer{edit->text(), request.rememberAvailable && remember->isChecked()};
    }

    std::optional<SaveAnswer> getSaveFileName(QWidget* parent, const SaveRequest& request) override
    {
        QFileDialog dialog(parent, request.caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(request.filters);
        // The filter can be selected only after setNameFilters has supplied the list it is chosen
        // from.
        if (!request.selectedFilter.isEmpty())
            dialog.selectNameFilter(request.selectedFilter);
        const QFileInfo suggested(request.suggestedPath);
        if (!request.suggestedPath.isEmpty()) {
            dialog.setDirectory(suggested.absolutePath());
            dialog.selectFile(suggested.fileName());
        }
        // The suffix follows the chosen type whenever the user types a name without one.
        auto suffixOf = [](const QString& filter) {
            // Takes the letters and digits after the first "*.": "Images (*.png *.jpg)" gives
            // "png", and "All files (*)" gives an empty suffix, so nothing is appended to the
            // typed name.
            const qsizetype star = filter.indexOf(QStringLiteral("*."));
            if (star < 0)
                return QString();
            qsizetype end = star + 2;
            while (end < filter.size() && filter[end].isLetterOrNumber())
                ++end;
            return filter.mid(star + 2, end - star - 2);
        };
        // The handler below is connected only after the initial filter was selected, so the suffix
        // for that filter has to be set here.
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return SaveAnswer{QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath(),
                          dialog.selectedNameFilter()};
    }
};

RealDialogs realDialogs;
// Null means that realDialogs answers. The pointer does not own its target.
DialogSeam* activeSeam = nullptr;

} // namespace

// An implementation that does not override this behaves as if the user had cancelled.
std::optional<SaveAnswer> DialogSeam::getSaveFileName(QWidget*, const SaveRequest&)
{
    return std::nullopt;
}

// The default answer is No, so a caller goes ahead only when an implementation really says Yes.
bool DialogSeam::askYesNo(QWidget*, const MessageRequest&)
{
    return false;
}

DialogSeam& DialogSeam::current()
{
    return activeSeam ? *activeSeam : realDialogs;
}

// The seam must outlive its installation; pass null to go back to the real dialogs before
// destroying it.
void DialogSeam::install(DialogSeam* seam)
{
    activeSeam = seam;
}

namespace {
QString& programTitle()
{
    // Created on first use, so the title can be set or read even while other static objects are
    // being initialised.
    static QString title;
    return title;
}
} // namespace

void setApplicationTitle(const QString& title)
{
    programTitle() = title;
}

// An unset or empty title falls back to the executable's name, cut at its first dot and
// lower-cased after its first letter: "VARNEL.exe" gives "Varnel".
QString applicationTitle()
{
    if (!programTitle().isEmpty())
        return programTitle();
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString errorBoxText(const QString& message)
{
    // Compares character codes: letters and digits come after the full stop, so "Disk full"
    // becomes "Disk full.", while text ending in ".", "!" or ")" stays as it is.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void showMessage(QWidget* parent, const QString& text, MessageIcon icon, const QString& caption)
{
    // Only a null caption is replaced by the title; an empty but non-null one is passed on
    // unchanged.
    DialogSeam::current().showMessage(
        parent, MessageRequest{caption.isNull() ? applicationTitle() : caption, text, icon});
}

void showErrorBox(const QString& message)
{
    // activeWindow returns null when no window of the program is active; the box then has no
    // parent.
    showMessage(QApplication::activeWindow(), errorBoxText(message), MessageIcon::Error);
}

void reportException(const std::exception& e) noexcept
{
    try {
        // The cast looks at the object's dynamic type, so handlers must catch by reference; a copy
        // sliced to std::exception would lose the Error message.
        if (const auto* error = dynamic_cast<const varnel::Error*>(&e))
            showErrorBox(error->message());
        else
            showErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // Nothing sensible is left to do if the error box itself fails.
    }
}

void reportUnknownException() noexcept
{
    // For a catch (...) handler, which has no exception object to read. An exception leaving this
    // noexcept function would end the program, hence the inner catch.
    try {
        showErrorBox(QStringLiteral("Unknown error"));
    } catch (...) {
    }
}

} // namespace varnel::ui
