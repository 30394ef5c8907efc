// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiTestBase.h"

#include "forms/VarnelApplication.h"

#include <QDir>
#include <QEvent>
#include <QWidget>

namespace varnel::test {
namespace {

// The next queued answer; an empty queue answers as a cancel.
template <class T> std::optional<T> takeFront(std::deque<std::optional<T>>& queue)
{
    // Starts disengaged, so an empty queue and a queued nullopt both reach the caller as a cancel.
    std::optional<T> answer;
    if (!queue.empty()) {
        answer.swap(queue.front());
        queue.pop_front();
    }
    return answer;
}

} // namespace

FakeDialogs::FakeDialogs()
{
    ui::DialogSeam::install(this);
}

FakeDialogs::~FakeDialogs()
{
    // Uninstalls by setting null, not by restoring an earlier seam, so the lifetimes of two fakes
    // must not overlap.
    ui::DialogSeam::install(nullptr);
}

QStringList FakeDialogs::messageTexts() const
{
    QStringList texts;
    for (const ShownMessage& shown : messages)
        texts << shown.request.text;
    return texts;
}

QStringList FakeDialogs::errorTexts() const
{
    QStringList texts;
    for (const ShownMessage& shown : messages)
        if (shown.request.icon == ui::MessageIcon::Error)
            texts << shown.request.text;
    return texts;
}

// Drops both the recorded requests and the unused answers, but leaves onMessage, onOpenFile and
// onPassword set and the seam installed.
void FakeDialogs::clear()
{
    messages.clear();
    openFileFilters.clear();
    passwordPrompts.clear();
    openFileAnswers.clear();
    passwordAnswers.clear();
    saveRequests.clear();
    saveAnswers.clear();
    questions.clear();
    yesNoAnswers.clear();
}

void FakeDialogs::showMessage(QWidget* parent, const ui::MessageRequest& request)
{
    // Recorded before the callback runs, so onMessage already finds this message in the list.
    messages.push_back({parent, request});
    if (onMessage)
        onMessage(request);
}

std::optional<QString> FakeDialogs::getOpenFileName(QWidget*, const QString& nameFilter)
{
    openFileFilters.push_back(nameFilter);
    // The callback runs before the answer is taken, so it can still queue the answer for this very
    // call. With an empty queue, an answer pushed here is the one returned.
    if (onOpenFile)
        onOpenFile(nameFilter);
    return takeFront(openFileAnswers);
}

std::optional<ui::PasswordAnswer> FakeDialogs::askPassword(QWidget*, const ui::PasswordRequest& request)
{
    passwordPrompts.push_back(request);
    if (onPassword)
        onPassword(request);
    return takeFront(passwordAnswers);
}

std::optional<ui::SaveAnswer> FakeDialogs::getSaveFileName(QWidget*, const ui::SaveRequest& request)
{
    saveRequests.push_back(request);
    return takeFront(saveAnswers);
}

bool FakeDialogs::askYesNo(QWidget*, const ui::MessageRequest& request)
{
    questions.push_back(request);
    // With nothing queued the answer is no, the counterpart of a cancel in the other dialogs.
    if (yesNoAnswers.empty())
        return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

// The watched widget is also the parent, so it deletes the counter along with itself.
PaintCounter::PaintCounter(QWidget* widget) : QObject(widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++count;
    // Returning false passes the event on, so the widget still paints normally while being
    // counted.
    return false;
}

void installProgramFonts()
{
    installFontSubstitutes();
}

void saveShot(const QImage& image, const QString& name)
{
    // Unset or empty turns saving off, so ordinary runs write no images.
    const QString folder = qEnvironmentVariable("VARNEL_TEST_SHOTS");
    if (folder.isEmpty())
        return;
    // Creates missing parent folders too, since saving an image does not; the name "main" then
    // becomes main.png in that folder.
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace varnel::test
