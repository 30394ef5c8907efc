// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#ifndef VARNEL_MAIL_TEST_DIR
#error "VARNEL_MAIL_TEST_DIR must name the folder of smtp_test_server.py"
#endif

namespace varnel::mail::test {

// Runs a Python SMTP server as a child process and reads back what it received. start() turns the
// options into command line arguments and waits for the first line of standard output, which
// carries the port number. After that the results come from files in m_mailDir: message
// descriptions, raw messages and a session log, which the two waiting methods poll until a count
// is reached or the time is up. stop() ends the process but leaves the files, so results can still
// be read afterwards.
SmtpTestServer::SmtpTestServer(Options options) : m_options(std::move(options)) {}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

bool SmtpTestServer::start(QString* error)
{
    if (!m_mailDir.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(m_mailDir.errorString());
        return false;
    }
    QStringList arguments{QStringLiteral(VARNEL_MAIL_TEST_DIR "/smtp_test_server.py"),
                          "--cert",
                          m_options.identity.certificateFile,
                          "--key",
                          m_options.identity.keyFile,
                          "--maildir",
                          m_mailDir.path(),
                          "--user",
                          m_options.user,
                          "--password",
                          m_options.password};
    for (const QString& address : m_options.refusedRecipients)
        arguments << "--refuse" << address;
    for (const QString& address : m_options.refusedSenders)
        arguments << "--refuse-sender" << address;
    // This option and the two below are passed only when set; otherwise the script's own behaviour
    // applies.
    if (!m_options.dataReply.isEmpty())
        arguments << "--data-reply" << m_options.dataReply;
    if (m_options.acceptDelaySeconds > 0)
        arguments << "--accept-delay" << QString::number(m_options.acceptDelaySeconds);
    if (m_options.idleTimeoutSeconds > 0)
        arguments << "--idle-timeout" << QString::number(m_options.idleTimeoutSeconds);
    switch (m_options.mode) {
    case Mode::Normal:
        break;
    case Mode::DropDuringData:
        arguments << "--mode"
                  << "drop-data";
        break;
    case Mode::DropAfterDot:
        arguments << "--mode"
                  << "drop-after-dot";
        break;
    case Mode::Silent:
        arguments << "--mode"
                  << "silent";
        break;
    case Mode::HeloOnly:
        arguments << "--mode"
                  << "helo-only";
        break;
    }
    // The port arrives on standard output, so error text must stay out of it; it is read
    // separately for the failure message below.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("python3 did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(15000);
    // Waits for a whole line, not just for some bytes, so a half-written port number is not read.
    // An exit of the script ends the wait early.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(200);
    bool ok = false;
    // "40213\n" gives 40213; when no line came, the text is empty and ok turns false.
    m_port = quint16(m_process.readLine().trimmed().toUInt(&ok));
    if (!ok || m_port == 0) {
        *error = QStringLiteral("the SMTP test server did not start: %1")
                     .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        // After a timeout the script may still be running.
        stop();
        return false;
    }
    return true;
}

void SmtpTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpTestServer::messages() const
{
    QList<QJsonObject> result;
    const QDir dir(m_mailDir.path());
    // Sorted by name, so repeated calls give the same order. A file that cannot be opened is
    // skipped; one without a valid JSON object yields an empty object.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            result << QJsonDocument::fromJson(file.readAll()).object();
    }
    return result;
}

QByteArray SmtpTestServer::rawMessage(int index) const
{
    // Index 0 reads 001.eml and index 11 reads 012.eml; a missing file gives an empty array.
    QFile file(
        QDir(m_mailDir.path()).filePath(QStringLiteral("%1.eml").arg(index + 1, 3, 10, QLatin1Char('0'))));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SmtpTestServer::waitForMessages(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Looks before checking the deadline, so even a timeout of 0 gets one look.
        if (QDir(m_mailDir.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size() >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

SmtpTestServer::Sessions SmtpTestServer::sessions() const
{
    Sessions sessions;
    QFile file(QDir(m_mailDir.path()).filePath(QStringLiteral("sessions.log")));
    if (!file.open(QIODevice::ReadOnly))
        return sessions;
    // Only whole lines count: the server may be writing the next one.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line == "open")
            ++sessions.opened;
        else if (line == "closed")
            ++sessions.closed;
    }
    return sessions;
}

bool SmtpTestServer::waitForSessionsEnded(int opened, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const Sessions now = sessions();
        // Equal counts alone are not enough: before a client connects, 0 opened equals 0 closed.
        // With opened = 2, counts of 2 and 1 keep waiting, while 2 and 2 end it.
        if (now.opened >= opened && now.closed == now.opened)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

} // namespace varnel::mail::test
