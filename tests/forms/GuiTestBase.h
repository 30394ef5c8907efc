// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "forms/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

class QWidget;

namespace varnel::test {

// Stands in for every modal box and file dialog while installed: records what the program
// shows and answers from queues, so nothing blocks on a modal loop.
//
// File dialogs and password prompts take the next queued answer; an empty queue answers
// as a cancel. onMessage / onOpenFile / onPassword run at the moment the box would be
// shown, for tests that look at the program's state while the box is up.
class FakeDialogs : public ui::DialogSeam
{
public:
    struct ShownMessage
    {
        QWidget* parent;
        ui::MessageRequest request;
    };

    FakeDialogs();
    ~FakeDialogs() override;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    std::vector<ShownMessage> messages;
    std::vector<QString> openFileFilters;             // one per file dialog shown
    std::vector<ui::PasswordRequest> passwordPrompts; // one per password prompt shown

    std::deque<std::optional<QString>> openFileAnswers;
    std::deque<std::optional<ui::PasswordAnswer>> passwordAnswers;

    // Save dialogs shown and their answers (an empty queue answers as a cancel); yes/no
    // questions asked and their answers (an empty queue answers No).
    std::vector<ui::SaveRequest> saveRequests;
    std::deque<std::optional<ui::SaveAnswer>> saveAnswers;
    std::vector<ui::MessageRequest> questions;
    std::deque<bool> yesNoAnswers;

    std::function<void(const ui::MessageRequest&)> onMessage;
    std::function<void(const QString& filter)> onOpenFile;
    std::function<void(const ui::PasswordRequest&)> onPassword;

    // Texts of the boxes shown so far, in order.
    QStringList messageTexts() const;
    // Boxes shown with the error icon, their texts.
    QStringList errorTexts() const;
    void clear();

    void showMessage(QWidget* parent, const ui::MessageRequest& request) override;
    std::optional<QString> getOpenFileName(QWidget* parent, const QString& nameFilter) override;
    std::optional<ui::PasswordAnswer> askPassword(QWidget* parent,
                                                  const ui::PasswordRequest& request) override;
    std::optional<ui::SaveAnswer> getSaveFileName(QWidget* parent, const ui::SaveRequest& request) override;
    bool askYesNo(QWidget* parent, const ui::MessageRequest& request) override;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget);
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Fonts as the program installs them, so text sizes in tests match the program's.
void installProgramFonts();

// Saves a picture for a person to look at when VARNEL_TEST_SHOTS names a folder; else nothing.
void saveShot(const QImage& image, const QString& name);

} // namespace varnel::test
