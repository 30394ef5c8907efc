// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// varnel-estimate run in a process of its own, as a user runs it, and a workbook it wrote
// read back by tests/report/read_back.py (openpyxl, zipfile, csv).
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

namespace varnel::test {

struct Run
{
    int exitCode = -1; // -1 when it did not exit normally
    QString out;
    QString err;
};

// `environment` adds or replaces NAME=value entries of this process's own.
inline Run runEstimate(const QStringList& arguments, const QStringList& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNEL_ESTIMATE_PATH), arguments);
    if (!process.waitForFinished(60000))
        qFatal("varnel-estimate did not finish");
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QJsonObject readBack(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QFINDTESTDATA("../report/read_back.py"), path, ","});
    if (!process.waitForFinished(120000))
        qFatal("read_back.py did not finish");
    if (process.exitCode() != 0)
        qWarning("read_back.py: %s", process.readAllStandardError().constData());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace varnel::test
