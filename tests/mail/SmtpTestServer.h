// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestCertificates.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace varnel::mail::test {

// An aiosmtpd server (tests/mail/smtp_test_server.py) on 127.0.0.1, a free port,
// implicit TLS, AUTH LOGIN required. Stopped (its own process only) when destroyed.
class SmtpTestServer
{
public:
    // DropAfterDot: stores the message, then ends the connection without a verdict.
    enum class Mode { Normal, DropDuringData, DropAfterDot, Silent, HeloOnly };

    struct Options
    {
        ServerIdentity identity;
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("s3cret-Pw");
        QStringList refusedRecipients; // answered with 550 at RCPT
        QStringList refusedSenders;    // answered with 553 at MAIL FROM
        // The reply to the final "." (the message is stored all the same); empty: 250.
        QString dataReply;
        // Seconds between storing a message and answering its final ".".
        double acceptDelaySeconds = 0;
        // Seconds of silence from a client after which the server hangs up; 0: its default.
        double idleTimeoutSeconds = 0;
        Mode mode = Mode::Normal;
    };

    // The server's own record of its sessions (connections past the TLS handshake).
    struct Sessions
    {
        int opened = 0;
        int closed = 0;
    };

    explicit SmtpTestServer(Options options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server and waits (at most 15 s) until it listens.
    bool start(QString* error);
    void stop();
    quint16 port() const { return m_port; }
    const Options& options() const { return m_options; }

    // What the server stored, in arrival order: the decoded summary written by the
    // server (see the script) and the bytes received after undoing dot-stuffing.
    QList<QJsonObject> messages() const;
    QByteArray rawMessage(int index) const;
    // Waits (at most timeoutMs) until at least `count` messages are stored.
    bool waitForMessages(int count, int timeoutMs) const;

    Sessions sessions() const;
    // Waits (at most timeoutMs) until the server has seen at least `opened` sessions and
    // recorded every session it saw as ended: nothing more can arrive from them.
    bool waitForSessionsEnded(int opened, int timeoutMs) const;

private:
    Options m_options;
    QTemporaryDir m_mailDir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace varnel::mail::test
