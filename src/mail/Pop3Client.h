// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace varnel::mail {

class MailConnection;
struct MailMessage;

// POP3 (RFC 1939) over the shared TLS connection: USER/PASS login, STAT and TOP, enough
// for listing the senders and subjects of a mailbox.
//
// Every failure is thrown as a MailError: "-ERR" as MailReplyError carrying the server's
// text, any other unexpected reply as MailReplyError too, the link's own failures as the
// connection raises them. After any failure the connection is closed, so that the next
// connect (POP3 or SMTP) can use it. The password never appears in an error text.
class Pop3Client
{
public:
    // Largest header accepted from TOP; a server that sends more is not a mail server.
    static constexpr qsizetype maxHeaderBytes = 8 * 1024 * 1024;

    explicit Pop3Client(MailConnection& connection);

    // TCP connection and TLS handshake at once, greeting "+OK". Refuses to start while the
    // connection is open (it belongs to someone else then).
    void connectToServer(const QString& host, quint16 port);
    // "USER", "PASS". A refused PASS throws MailAuthenticationError, unless the server's
    // response code names another cause ([SYS/...], [IN-USE], [LOGIN-DELAY]). Refuses a
    // user name or password holding a line break or NUL before sending it.
    void login(const QString& user, const QString& password);
    // Both of the above; the user name and password are checked before connecting.
    void connectAndLogin(const QString& host, quint16 port, const QString& user, const QString& password);
    // "STAT": the number of messages in the mailbox.
    int messageCount();
    // "TOP n 0": the header lines of message n (numbered from 1), dot-stuffing undone,
    // empty lines left out.
    QList<QByteArray> retrieveHeader(int messageNumber);
    // The same, parsed into `message` (From, Subject, ...; see parseHeaderInto).
    void retrieveHeaderInto(int messageNumber, MailMessage& message);
    // "QUIT" without waiting for the reply, then closes; harmless when not connected.
    void quit();

private:
    // Reads one reply; returns the text after "+OK". Closes the connection and throws on
    // anything else.
    // answersPassword: the reply to PASS, where "-ERR" is a refused password.
    QByteArray readOkReply(bool answersPassword = false);
    QByteArray command(const QByteArray& line);
    [[noreturn]] void failAndClose(const QString& message);

    MailConnection& m_connection;
};

} // namespace varnel::mail
