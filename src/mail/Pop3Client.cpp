#include "Pop3Client.h"

#include "HeaderParsing.h"
#include "MailConnection.h"
#include "MailErrors.h"

#include <algorithm>

namespace varnel::mail {
namespace {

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
            throw MailError(QStringLiteral("The POP3 %1 holds a line break or a NUL character.").arg(what));
    }
}

} // namespace

Pop3Client::Pop3Client(MailConnection& connection) : m_connection(connection) {}

void Pop3Client::failAndClose(const QString& message)
{
    m_connection.close();
    throw MailReplyError(0, message);
}

QByteArray Pop3Client::readOkReply()
{
    const QByteArray reply = m_connection.readLine();
    if (reply.startsWith("+OK"))
        return reply.mid(3).trimmed();
    if (reply.startsWith("-ERR")) {
        const QString text = shownText(reply.mid(4));
        failAndClose(text.isEmpty() ? QStringLiteral("The POP3 server refused the command (\"-ERR\").")
                                    : text);
    }
    failAndClose(QStringLiteral("Unexpected reply from the POP3 server: \"%1\"").arg(shownText(reply)));
}

QByteArray Pop3Client::command(const QByteArray& line)
{
    m_connection.writeLine(line);
    return readOkReply();
}

void Pop3Client::connectAndLogin(const QString& host, quint16 port, const QString& user,
                                 const QString& password)
{
    if (m_connection.isOpen())
        throw MailError(QStringLiteral("A mail connection is already open; only one connection at a time."));
    refuseLineBreaks(user, QStringLiteral("user name"));
    refuseLineBreaks(password, QStringLiteral("password"));

    m_connection.open(host, port); // closes itself when it fails
    try {
        readOkReply(); // greeting
        command("USER " + user.toUtf8());
        command("PASS " + password.toUtf8());
    } catch (...) {
        m_connection.close();
        throw;
    }
}

int Pop3Client::messageCount()
{
    try {
        const QByteArray text = command("STAT");
        const qsizetype space = text.indexOf(' ');
        const QByteArray count = space < 0 ? text : text.left(space);
        if (count.isEmpty())
            return 0;
        const bool digitsOnly =
            std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
        bool ok = false;
        const int value = count.toInt(&ok, 10);
        if (!digitsOnly || !ok)
            failAndClose(QStringLiteral("The POP3 server's STAT reply holds no message count: \"%1\"")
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
        command("TOP " + QByteArray::number(messageNumber) + " 0");
        QList<QByteArray> lines;
        qsizetype total = 0;
        for (;;) {
            QByteArray line = m_connection.readLine();
            if (line == ".")
                return lines;
            if (line.startsWith('.'))
                line.remove(0, 1); // dot-stuffing
            total += line.size() + 2;
            if (total > maxHeaderBytes)
                failAndClose(QStringLiteral("The header of message %1 is larger than %2 bytes.")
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
    parseHeaderInto(retrieveHeader(messageNumber), message);
}

void Pop3Client::quit()
{
    m_connection.sayGoodbyeAndClose("QUIT");
}

} // namespace varnel::mail
