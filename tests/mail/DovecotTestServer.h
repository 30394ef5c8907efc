// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace varnel::mail::test {

// A private Dovecot POP3 server for tests: its own configuration, run, state and log
// folders and Maildir under a temporary folder, listening on 127.0.0.1 only, on a free
// port, with implicit TLS (the certificate of `identity`) and one account. It never
// touches the system's Dovecot service. Needs root (Dovecot runs its login and mail
// processes as "nobody") and the packages dovecot-core and dovecot-pop3d.
//
//     DovecotTestServer server(certificates);
//     server.addMessage("From: ...\r\nSubject: ...\r\n\r\nbody\r\n");
//     QVERIFY2(server.start(&error), qPrintable(error));
//     client.connectAndLogin("localhost", server.port(), server.user(), server.password());
//
// Stopped (its own process only, by PID) when destroyed.
class DovecotTestServer
{
public:
    struct Options
    {
        ServerIdentity identity;
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("s3cret-Pop3");
    };

    // Serves the test CA's localhost certificate.
    explicit DovecotTestServer(const TestCertificates& certificates);
    explicit DovecotTestServer(Options options);
    ~DovecotTestServer();
    DovecotTestServer(const DovecotTestServer&) = delete;
    DovecotTestServer& operator=(const DovecotTestServer&) = delete;

    // A message for the mailbox, in the order given (message 1 first). Bare LF line ends
    // are made CR LF. Takes effect at the next start().
    void addMessage(const QByteArray& rawMessage);
    void clearMessages() { m_messages.clear(); }

    // Builds a fresh Maildir from the added messages, writes the configuration, starts
    // Dovecot and waits (at most 15 s) until it accepts connections. False, with the
    // reason and the end of Dovecot's log in *error, when it cannot.
    bool start(QString* error);
    // Stops the server (SIGTERM to its PID, then SIGKILL after 10 s); harmless when stopped.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    const QString& user() const { return m_options.user; }
    const QString& password() const { return m_options.password; }
    // Dovecot's own log (for failure messages of tests).
    QString log() const;

private:
    bool writeMaildir(QString* error);
    bool writeConfiguration(QString* error);
    bool waitUntilListening(QString* error);

    Options m_options;
    QList<QByteArray> m_messages;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace varnel::mail::test
