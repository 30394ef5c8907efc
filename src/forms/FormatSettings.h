// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// The program's own time format settings. The main window sets them when it is created;
// nothing formats a time yet.
struct TimeFormatSettings
{
    QChar timeSeparator;
    QString shortTimeFormat;
};

// Starts out from the user's regional settings.
TimeFormatSettings& programTimeFormat();
