// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmtpClient.h"

#include "MailConnection.h"
#include "MailErrors.h"

#include <QHostInfo>

namespace varnel::mail {
namespace {

// A multi-line reply longer than this is not a real server talking.
constexpr int maxReplyLines = 1000;

// Server text goes into an error box: keep it printable.
QString printable(const QByteArray& raw)
{
    QString text = QString::fromUtf8(raw);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

bool isReplyLine(const QByteArray& line)
{
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

void checkEnvelopeAddress(const QString& address, const QString& role)
{
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>' ||
            c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            throw MailCompositionError(
                QStringLiteral("O endereço %1 contém uma quebra de linha, um caractere de controle ou "
                               "um sinal de menor ou maior; corrija-o antes de enviar.")
                    .arg(role));
    }
}

} // namespace

QString SmtpReply::text() const
{
    QStringList out;
    for (const QString& line : lines)
        out << (line.isEmpty() ? QString::number(code) : QStringLiteral("%1 %2").arg(code).arg(line));
    return out.join(u'\n');
}

SmtpClient::SmtpClient(MailConnection& connection) : m_connection(connection) {}

QString SmtpClient::localHostName()
{
    // Only letters, digits, '-' and '.' may follow EHLO; anything else would be refused
    // or, worse, read as more of the command.
    const QString name = QHostInfo::localHostName();
    const bool usable = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'.');
    });
    return usable ? name : QStringLiteral("localhost");
}

SmtpReply SmtpClient::readReply()
{
    SmtpReply reply;
    for (int count = 0; count < maxReplyLines; ++count) {
        const QByteArray line = m_connection.readLine();
        if (!isReplyLine(line)) {
            m_connection.close();
            throw MailReplyError(0, QStringLiteral("O servidor enviou uma resposta que não é SMTP: %1")
                                        .arg(printable(line.left(200))));
        }
        const int code = line.left(3).toInt();
        if (count > 0 && code != reply.code) {
            m_connection.close();
            throw MailReplyError(code, QStringLiteral("O servidor misturou códigos numa mesma resposta: %1")
                                           .arg(printable(line.left(200))));
        }
        reply.code = code;
        reply.lines << printable(line.mid(4));
        if (line.size() == 3 || line[3] == ' ')
            return reply;
    }
    m_connection.close();
    throw MailReplyError(reply.code, QStringLiteral("A resposta do servidor não termina."));
}

SmtpReply SmtpClient::command(const QByteArray& line)
{
    m_connection.writeLine(line);
    return readReply();
}

void SmtpClient::expect(const SmtpReply& reply, std::initializer_list<int> codes, const QString& refused)
{
    if (std::find(codes.begin(), codes.end(), reply.code) == codes.end())
        throw MailReplyError(reply.code, reply.text(), explained(reply.code, refused));
}

QString SmtpClient::explained(int code, const QString& refused)
{
    // 4xx: the server's own passing trouble (busy, greylisting), worth another try later.
    if (code >= 400 && code < 500)
        return refused + QStringLiteral(" O servidor indicou uma falha temporária: tente de novo mais tarde.");
    return refused;
}

void SmtpClient::connectToServer(const QString& host, quint16 port)
{
    m_stage = Stage::Idle;
    m_connection.open(host, port);
    try {
        expect(readReply(), {220},
               QStringLiteral("O servidor de envio %1 recusou a conexão.").arg(host));
        const QByteArray name = localHostName().toLatin1();
        if (command("EHLO " + name).code != 250)
            expect(command("HELO " + name), {250},
                   QStringLiteral("O servidor de envio não aceitou a apresentação do programa (EHLO e HELO)."));
    } catch (...) {
        m_connection.close();
        throw;
    }
}

void SmtpClient::authenticateLogin(const QString& user, const QString& password)
{
    // 535 is "credentials invalid" at whichever step the server decides it.
    const auto step = [this, &user](const QByteArray& line, int expected) {
        const SmtpReply reply = command(line);
        if (reply.code == 535)
            throw MailAuthenticationError(
                reply.code, reply.text(),
                QStringLiteral("O servidor recusou a senha da conta de e-mail %1 (usuário ou senha "
                               "incorretos).")
                    .arg(user));
        expect(reply, {expected},
               QStringLiteral("O servidor de envio não aceitou o login da conta de e-mail %1.").arg(user));
    };
    try {
        step("AUTH LOGIN", 334);
        step(user.toUtf8().toBase64(), 334);
        step(password.toUtf8().toBase64(), 235);
    } catch (...) {
        // Left open, the link would block the next connect (SMTP or POP3).
        quit();
        throw;
    }
}

void SmtpClient::send(const QString& from, const QStringList& recipients, const QByteArray& message)
{
    checkEnvelopeAddress(from, QStringLiteral("do remetente"));
    for (const QString& recipient : recipients)
        checkEnvelopeAddress(recipient, QStringLiteral("do destinatário"));

    m_stage = Stage::Envelope;
    command("RSET"); // whatever an earlier transaction left is dropped; any reply will do
    expect(command("MAIL FROM:<" + from.toUtf8() + '>'), {250},
           QStringLiteral("O servidor recusou o endereço do remetente, \"%1\".").arg(from));
    for (const QString& recipient : recipients)
        expect(command("RCPT TO:<" + recipient.toUtf8() + '>'), {250, 251},
               QStringLiteral("O servidor recusou o destinatário \"%1\".").arg(recipient));
    expect(command("DATA"), {354}, QStringLiteral("O servidor não aceitou receber o texto da mensagem."));
    m_stage = Stage::Transmitting;
    try {
        m_connection.writeData(dotStuffed(message));
    } catch (const MailError&) {
        // The link ended just as the last bytes, final "." included, had left: the server may
        // have them all, and take the message.
        if (m_connection.lastWriteLeft())
            m_stage = Stage::AwaitingAcceptance;
        throw;
    }
    // The whole message, final "." included, is with the server: from here on it may have
    // taken it even if its answer never arrives.
    m_stage = Stage::AwaitingAcceptance;
    const SmtpReply verdict = readReply();
    // A verdict of the 4xx or 5xx kind is a refusal: the server keeps nothing. Any other
    // unexpected reply says nothing clear, and the message may still have been taken.
    if (verdict.code >= 400 && verdict.code < 600)
        m_stage = Stage::Refused;
    expect(verdict, {250}, QStringLiteral("O servidor recusou a mensagem."));
    m_stage = Stage::Accepted;
}

QByteArray SmtpClient::dotStuffed(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 8);
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        if (end < 0)
            end = message.size();
        QByteArray line = message.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            out += '.';
        out += line;
        out += "\r\n";
        start = end + 1;
    }
    out += ".\r\n";
    return out;
}

void SmtpClient::quit()
{
    m_connection.sayGoodbyeAndClose("QUIT");
}

} // namespace varnel::mail
