// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pop3Client.h"

#include "HeaderParsing.h"
#include "MailConnection.h"
#include "MailErrors.h"

#include <algorithm>

namespace varnel::mail {
namespace {

// Speaks the client side of POP3 over a MailConnection owned elsewhere: connect and read the
// greeting, log in, count messages, fetch headers, quit. Commands go out one line at a time, and
// readOkReply() turns each status line into its text or an exception. A failure during an exchange
// closes the connection before the exception leaves, so a caller has to connect and log in again
// before going on.
constexpr qsizetype maxShownReply = 300;

// Server text for an error box: one line, bounded, never taken as anything but text.
QString shownText(const QByteArray& bytes)
{
    QString text = toSingleLine(QString::fromUtf8(bytes)).trimmed();
    if (text.size() > maxShownReply)
        text = text.left(maxShownReply) + QStringLiteral("...");
    return text;
}

void refuseLineBreaks(const QString& value, const QString& what)
{
    for (QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            throw MailError(
                QStringLiteral("%1 do POP3 contém uma quebra de linha ou um caractere NUL.").arg(what));
    }
}

} // namespace

Pop3Client::Pop3Client(MailConnection& connection) : m_connection(connection) {}

// Does not return: it closes first, then throws, which is why callers have no return after it.
void Pop3Client::failAndClose(const QString& message)
{
    m_connection.close();
    throw MailReplyError(0, message);
}

// Returns what follows "+OK", trimmed: "+OK 3 1200" gives "3 1200". answersPassword is set for the
// reply to PASS alone, since MailAuthenticationError makes logInWithPassword() ask for another
// password; other refusals end as MailReplyError.
QByteArray Pop3Client::readOkReply(bool answersPassword)
{
    const QByteArray reply = m_connection.readLine();
    if (reply.startsWith("+OK"))
        return reply.mid(3).trimmed();
    if (reply.startsWith("-ERR")) {
        const QByteArray rest = reply.mid(4).trimmed();
        const QString text = shownText(rest);
        const QString message =
            text.isEmpty() ? QStringLiteral("O servidor POP3 recusou o comando (\"-ERR\").") : text;
        // A refused PASS is the password's fault unless a response code (RFC 3206) names
        // another cause: the server's trouble, a mailbox in use, logging in too often.
        if (answersPassword && !rest.startsWith("[SYS/") && !rest.startsWith("[IN-USE]") &&
            !rest.startsWith("[LOGIN-DELAY]")) {
            m_connection.close();
            throw MailAuthenticationError(0, message);
        }
        failAndClose(message);
    }
    failAndClose(QStringLiteral("Resposta inesperada do servidor POP3: \"%1\"").arg(shownText(reply)));
}

QByteArray Pop3Client::command(const QByteArray& line)
{
    m_connection.writeLine(line);
    return readOkReply();
}

void Pop3Client::connectToServer(const QString& host, quint16 port)
{
    // Tested outside the try block, so refusing a second connection leaves the open one untouched.
    if (m_connection.isOpen())
        throw MailError(
            QStringLiteral("Já há uma conexão de e-mail aberta; só uma conexão pode ficar aberta por vez."));
    m_connection.open(host, port); // closes itself when it fails
    try {
        readOkReply(); // greeting
    } catch (...) {
        m_connection.close();
        throw;
    }
}

void Pop3Client::login(const QString& user, const QString& password)
{
    try {
        // Checked before anything is written: a line break inside a value would end the command
        // early and send the rest as another one.
        refuseLineBreaks(user, QStringLiteral("O nome de usuário"));
        refuseLineBreaks(password, QStringLiteral("A senha"));
        command("USER " + user.toUtf8());
        // Not sent through command(), which would read the reply as that of an ordinary command
        // and never report a wrong password.
        m_connection.writeLine("PASS " + password.toUtf8());
        readOkReply(true);
    } catch (...) {
        m_connection.close();
        throw;
    }
}

void Pop3Client::connectAndLogin(const QString& host, quint16 port, const QString& user,
                                 const QString& password)
{
    if (m_connection.isOpen())
        throw MailError(
            QStringLiteral("Já há uma conexão de e-mail aberta; só uma conexão pode ficar aberta por vez."));
    // login() checks these too, but here a bad value is refused before a connection is made.
    refuseLineBreaks(user, QStringLiteral("O nome de usuário"));
    refuseLineBreaks(password, QStringLiteral("A senha"));
    connectToServer(host, port);
    login(user, password);
}

int Pop3Client::messageCount()
{
    try {
        const QByteArray text = command("STAT");
        const qsizetype space = text.indexOf(' ');
        const QByteArray count = space < 0 ? text : text.left(space);
        if (count.isEmpty())
            return 0;
        // toInt() alone would accept a sign, as in "-1"; its ok flag still catches a number too
        // large for int.
        const bool digitsOnly =
            std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
        bool ok = false;
        const int value = count.toInt(&ok, 10);
        if (!digitsOnly || !ok)
            failAndClose(
                QStringLiteral("A resposta do servidor POP3 ao STAT não traz o número de mensagens: \"%1\"")
                    .arg(shownText(text)));
        return value;
    } catch (...) {
        m_connection.close();
        throw;
    }
}

QList<QByteArray> Pop3Client::retrieveHeader(int messageNumber)
{
    try {
        // Zero body lines are asked for, so the reply is the header alone.
        command("TOP " + QByteArray::number(messageNumber) + " 0");
        QList<QByteArray> lines;
        qsizetype total = 0;
        for (;;) {
            QByteArray line = m_connection.readLine();
            // Compared before the stuffed dot is removed: a line holding a single dot arrives as
            // ".." and would otherwise end the reply early.
            if (line == ".")
                return lines;
            if (line.startsWith('.'))
                line.remove(0, 1); // dot-stuffing
            // The 2 stands for the CR LF that the line no longer carries. The running total bounds
            // memory when a server keeps sending.
            total += line.size() + 2;
            if (total > maxHeaderBytes)
                failAndClose(QStringLiteral("O cabeçalho da mensagem %1 tem mais de %2 bytes.")
                                 .arg(messageNumber)
                                 .arg(maxHeaderBytes));
            if (!line.isEmpty())
                lines.append(line);
        }
    } catch (...) {
        m_connection.close();
        throw;
    }
}

void Pop3Client::retrieveHeaderInto(int messageNumber, MailMessage& message)
{
    // The whole header is fetched before parsing starts, so a failed fetch leaves message as it
    // was.
    parseHeaderInto(retrieveHeader(messageNumber), message);
}

void Pop3Client::quit()
{
    m_connection.sayGoodbyeAndClose("QUIT");
}

} // namespace varnel::mail
