// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <QMargins>
#include <vector>

class QWidget;

namespace varnel::ui {

// The windows that lie over a top-level window on an X11 screen.
//
// A handler that keeps the event loop waiting cannot rely on expose events to repaint what
// a closed dialog covered. The window manager takes the dialog's frame away on its own
// time, and whatever the window draws while that frame is still up is lost. So the
// handler notes which windows covered the main window before the dialog, and after it
// waits, briefly, until no other window covers it before painting.
//
// Only X11 has such windows to wait for; elsewhere the set is empty and waiting returns at
// once.
class CoveringWindows
{
public:
    // The windows that now cover `window` (its frame included).
    static CoveringWindows over(QWidget* window);

    // Waits until every window that covers `window` is one of these, at most `limit`.
    // Returns false when the limit ran out first.
    bool waitUntilOnlyThese(QWidget* window, std::chrono::milliseconds limit) const;

private:
    std::vector<std::uint32_t> m_windows;
    bool m_known = false; // false where there is nothing to ask
};

// The frame the window manager will put around `window`, asked before the window is
// mapped (the window manager otherwise reports it only afterwards). Waits at most `limit`
// for the answer; nullopt without X11, without an answering window manager, or in time.
std::optional<QMargins> frameExtentsBeforeMapping(QWidget* window, std::chrono::milliseconds limit);

} // namespace varnel::ui
