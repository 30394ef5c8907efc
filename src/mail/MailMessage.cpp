// SPDX-License-Identifier: GPL-3.0-or-later
#include "MailMessage.h"

#include "MailErrors.h"
#include "SmtpClient.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

namespace varnel::mail {
namespace {

constexpr int base64LineLength = 76;
constexpr int quotedPrintableLineLength = 76;
// RFC 5322: a header line should stay within 78 characters and must stay within 998.
constexpr int foldedLineLength = 78;
constexpr int maxHeaderLineLength = 998;
// 39 bytes make 52 characters of base64 and a 64-character encoded word, which fits
// after "Subject: " within 78 columns (words may be 75 long; whole base64 quanta).
constexpr int encodedWordBytes = 39;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
           c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

void checkField(const QString& value, const QString& what)
{
    if (std::any_of(value.begin(), value.end(), isControl))
        throw MailCompositionError(
            QStringLiteral("%1 contém uma quebra de linha ou outro caractere de controle; corrija antes "
                           "de enviar.")
                .arg(what));
}

bool isPlainAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// UTF-8 text as RFC 2047 "B" encoded words, split between characters, folded onto
// continuation lines so no line of the header grows too long.
QByteArray encodedWords(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min<qsizetype>(start + encodedWordBytes, utf8.size());
        while (end < utf8.size() && (uchar(utf8[end]) & 0xC0) == 0x80) // never split a character
            --end;
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return words.join("\r\n ");
}

// A plain ASCII display name as an RFC 5322 phrase: an atom run, or a quoted string.
QByteArray phrase(const QString& name)
{
    static const QByteArray specials = "()<>[]:;@\\,.\"";
    const QByteArray ascii = name.toLatin1();
    if (std::none_of(ascii.begin(), ascii.end(), [](char c) { return specials.contains(c); }))
        return ascii;
    QByteArray quoted = "\"";
    for (char c : ascii) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Text a reader would decode as RFC 2047 encoded words if it went out as it stands.
bool looksEncoded(const QString& text)
{
    return text.contains(QStringLiteral("=?"));
}

// A header field folded at its blanks (RFC 5322 section 2.2.3): a line break goes before a
// blank whenever the line would pass 78 characters otherwise. Only the last blank of a run
// is a place to fold, so no continuation line is blank; the blank after the field's colon
// is not one either. Unfolding gives the field back as it was.
QByteArray foldedAtBlanks(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    QByteArray out;
    qsizetype column = 0;
    qsizetype start = 0;
    while (start < field.size()) {
        // The next piece runs up to the next place to fold, or to the end.
        qsizetype end = start + 1;
        while (end < field.size() &&
               !(field[end] == ' ' && end > colon + 1 && end + 1 < field.size() && field[end + 1] != ' '))
            ++end;
        const qsizetype length = end - start;
        if (column > 0 && column + length > foldedLineLength) {
            out += "\r\n";
            column = 0;
        }
        out += field.mid(start, length);
        column += length;
        start = end;
    }
    return out;
}

qsizetype longestLine(const QByteArray& text)
{
    qsizetype longest = 0;
    for (const QByteArray& line : text.split('\n'))
        longest = std::max(longest, line.endsWith('\r') ? line.size() - 1 : line.size());
    return longest;
}

// "From: Name <address>". A name that is not plain ASCII, that a reader would take for
// encoded words, or that cannot be folded within 998 characters a line (a very long run
// without a blank) goes out as encoded words, which fold anywhere.
QByteArray fromField(const QString& name, const QString& address)
{
    const QByteArray mailbox = '<' + address.toUtf8() + '>';
    if (name.isEmpty())
        return "From: " + address.toUtf8();
    if (isPlainAscii(name) && !looksEncoded(name)) {
        const QByteArray folded = foldedAtBlanks("From: " + phrase(name) + ' ' + mailbox);
        if (longestLine(folded) <= maxHeaderLineLength)
            return folded;
    }
    // The encoded words fill their lines; the address goes on the next.
    return "From: " + encodedWords(name) + "\r\n " + mailbox;
}

QByteArray unstructured(const QString& text)
{
    // Plain text stays readable; anything a reader could mistake for an encoded word, or
    // that is not plain ASCII, or too long for one line, is encoded.
    if (isPlainAscii(text) && !looksEncoded(text) && text.size() <= 900)
        return text.toLatin1();
    return encodedWords(text);
}

QByteArray quotedPrintableLine(const QByteArray& line)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    int column = 0;
    const auto put = [&](const QByteArray& token) {
        if (column + token.size() > quotedPrintableLineLength - 1) { // room for the soft break "="
            out += "=\r\n";
            column = 0;
        }
        out += token;
        column += int(token.size());
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = uchar(line[i]);
        const bool last = i + 1 == line.size();
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal)
            put(QByteArray(1, char(c)));
        else
            put(QByteArray("=") + hex[c >> 4] + hex[c & 15]);
    }
    return out;
}

QByteArray quotedPrintableBody(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += quotedPrintableLine(line.toUtf8()) + "\r\n";
    return out;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / base64LineLength * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += base64LineLength)
        out += encoded.mid(i, base64LineLength) + "\r\n";
    return out;
}

// RFC 2231 extended value: UTF-8''percent-encoded.
QByteArray extendedParameter(const QString& value)
{
    return "UTF-8''" + value.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
}

QByteArray attachmentHeaders(const QString& fileName)
{
    QByteArray name;
    QByteArray disposition;
    const bool plain = isPlainAscii(fileName) && !fileName.contains(u'"') && !fileName.contains(u'\\');
    if (plain) {
        name = "name=\"" + fileName.toLatin1() + '"';
        disposition = "filename=\"" + fileName.toLatin1() + '"';
    } else {
        // Old readers know the encoded word in "name", new ones the RFC 2231 form.
        const QByteArray utf8 = fileName.toUtf8();
        name = "name=\"=?UTF-8?B?" + utf8.toBase64() + "?=\"";
        disposition = "filename*=" + extendedParameter(fileName);
    }
    return "Content-Type: application/octet-stream;\r\n " + name +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n " + disposition +
           "\r\n";
}

QByteArray readAttachment(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw MailCompositionError(QStringLiteral("O anexo \"%1\" não é um arquivo existente.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MailCompositionError(
            QStringLiteral("O anexo \"%1\" não pode ser lido: %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw MailCompositionError(
            QStringLiteral("O anexo \"%1\" não pode ser lido: %2").arg(path, file.errorString()));
    return data;
}

// "Mon, 05 Mar 2007 14:07:09 -0300": English names whatever the user's locale.
QByteArray rfc5322Date(const QDateTime& date)
{
    const int offset = date.offsetFromUtc() / 60;
    const int magnitude = std::abs(offset);
    return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           (offset < 0 ? '-' : '+') +
           QByteArray::number(magnitude / 60 * 100 + magnitude % 60).rightJustified(4, '0');
}

QByteArray newBoundary()
{
    // "=_" can appear neither in quoted-printable nor in base64 text.
    return "=_varnel_" + QUuid::createUuid().toByteArray(QUuid::Id128);
}

} // namespace

void MailMessage::clear()
{
    *this = MailMessage();
}

bool MailMessage::isEmpty() const
{
    return fromName.isEmpty() && fromAddress.isEmpty() && recipients.isEmpty() && subject.isEmpty() &&
           bodyLines.isEmpty() && attachmentPaths.isEmpty() && !date.isValid() && rawHeaderLines.isEmpty();
}

bool isReplyableAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.size() > 254)
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);

    // Local part: dot-separated atoms of printable characters other than the specials.
    static const QString specials = QStringLiteral("()<>[]:;@\\,\"");
    if (local.size() > 64 || local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."))
        return false;
    for (const QChar c : local) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace() || c.category() == QChar::Other_Control ||
            specials.contains(c))
            return false;
    }

    // Domain: at least two labels of letters, digits and inner hyphens; the last not numeric.
    const QList<QStringView> labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            if (!c.isLetterOrNumber() && c != u'-')
                return false;
        }
    }
    const QStringView last = labels.last();
    return !std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); });
}

QStringList parseAddressList(const QString& text)
{
    QStringList addresses;
    QString piece;
    bool quoted = false;
    bool inAngle = false;
    const auto finish = [&] {
        QString address = piece.trimmed();
        const qsizetype open = address.lastIndexOf(u'<');
        if (open >= 0) {
            const qsizetype close = address.indexOf(u'>', open);
            address = address.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        }
        if (!address.isEmpty())
            addresses << address;
        piece.clear();
    };
    for (const QChar c : text) {
        if (c == u'"' && !inAngle)
            quoted = !quoted;
        else if (c == u'<' && !quoted)
            inAngle = true;
        else if (c == u'>' && !quoted)
            inAngle = false;
        if ((c == u',' || c == u';') && !quoted && !inAngle)
            finish();
        else
            piece += c;
    }
    finish();
    return addresses;
}

void checkHeaderFields(const MailMessage& message)
{
    checkField(message.fromName, QStringLiteral("O nome do remetente"));
    checkField(message.fromAddress, QStringLiteral("O endereço do remetente"));
    checkField(message.subject, QStringLiteral("O assunto"));
    for (const QString& recipient : message.recipients)
        checkField(recipient, QStringLiteral("O endereço do destinatário"));
    QStringList addresses = message.recipients;
    addresses << message.fromAddress;
    for (const QString& address : std::as_const(addresses)) {
        if (address.contains(u'<') || address.contains(u'>'))
            throw MailCompositionError(
                QStringLiteral("O endereço \"%1\" contém um sinal de menor ou maior; corrija antes de "
                               "enviar.")
                    .arg(address));
    }
}

QByteArray composeMime(const MailMessage& message)
{
    checkHeaderFields(message);
    QList<std::pair<QString, QByteArray>> attachments;
    for (const QString& path : message.attachmentPaths)
        attachments.append({QFileInfo(path).fileName(), readAttachment(path)});

    const QDateTime date = message.date.isValid() ? message.date : QDateTime::currentDateTime();
    QByteArray out = fromField(message.fromName, message.fromAddress);
    out += "\r\nTo: " + message.recipients.join(QStringLiteral(",\r\n ")).toUtf8();
    out += "\r\nSubject: " + unstructured(message.subject);
    out += "\r\nDate: " + rfc5322Date(date);
    out += "\r\nMessage-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
           SmtpClient::localHostName().toLatin1() + '>';
    out += "\r\nMIME-Version: 1.0\r\n";

    static const QByteArray textHeaders =
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
    if (attachments.isEmpty())
        return out + textHeaders + "\r\n" + quotedPrintableBody(message.bodyLines);

    const QByteArray boundary = newBoundary();
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n" + textHeaders + "\r\n" + quotedPrintableBody(message.bodyLines);
    for (const auto& [fileName, data] : attachments)
        out += "--" + boundary + "\r\n" + attachmentHeaders(fileName) + "\r\n" + base64Lines(data);
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace varnel::mail
