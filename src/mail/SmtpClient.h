// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace varnel::mail {

class MailConnection;

// One SMTP reply: its code and the text of every line (code and separator removed).
struct SmtpReply
{
    int code = 0;
    QStringList lines;
    QString text() const; // "<code> <line>" per line, joined by newlines
};

// SMTP over the shared MailConnection (implicit TLS), login authentication.
// Every unexpected reply throws MailReplyError carrying the server's reply and saying in
// Portuguese what it refused.
class SmtpClient
{
public:
    explicit SmtpClient(MailConnection& connection);

    // TLS connection, 220 greeting, "EHLO <local host name>" -> 250, else
    // "HELO <name>" -> 250. On any failure the connection is closed before the throw.
    void connectToServer(const QString& host, quint16 port);
    // "AUTH LOGIN" (whether advertised or not) -> 334, user name in base64 -> 334,
    // password in base64 -> 235. A 535 (credentials refused) throws MailAuthenticationError.
    // On failure the connection is closed (so the next connect, SMTP or POP3, can go
    // ahead). The password is never logged or shown.
    void authenticateLogin(const QString& user, const QString& password);
    // "RSET" (any reply), "MAIL FROM:<from>" -> 250, "RCPT TO:<r>" -> 250/251 for each,
    // "DATA" -> 354, the dot-stuffed message, "." -> 250. Throws MailCompositionError,
    // before writing anything, for an address holding a control character or "<>".
    void send(const QString& from, const QStringList& recipients, const QByteArray& message);
    // "QUIT" without waiting for the reply, then close. Never throws.
    void quit();

    // How far the last send() went; a refusal, a drop or a close leaves the stage it
    // happened in. AwaitingAcceptance: the message and its final "." were written and the
    // server's verdict had not arrived, so the server may have taken the message.
    // Refused: the server answered the final "." with a refusal (4xx or 5xx): it did not
    // take the message.
    enum class Stage { Idle, Envelope, Transmitting, AwaitingAcceptance, Refused, Accepted };
    Stage stage() const { return m_stage; }

    // The local machine's host name as sent with EHLO/HELO.
    static QString localHostName();
    // The DATA payload: lines ending in CR LF, a leading "." doubled, the final ".".
    static QByteArray dotStuffed(const QByteArray& message);

private:
    SmtpReply readReply();
    SmtpReply command(const QByteArray& line);
    // Throws MailReplyError unless the reply has one of the codes; `refused` says in
    // Portuguese what the server refused, the reply itself is kept as the detail.
    void expect(const SmtpReply& reply, std::initializer_list<int> codes, const QString& refused);
    static QString explained(int code, const QString& refused);

    MailConnection& m_connection;
    Stage m_stage = Stage::Idle;
};

} // namespace varnel::mail
