// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace varnel::mail {

struct MailMessage;

// One mailbox of an address header: "Name <address>", "address (Name)" or a bare address.
struct Mailbox
{
    QString name;
    QString address;
};

// Joins folded continuation lines (those starting with a space or tab) to the field they
// continue. Line ends are dropped; empty lines are skipped.
QList<QByteArray> unfoldHeaderLines(const QList<QByteArray>& headerLines);

// The value of the first field called `fieldName` (case-insensitive) in unfolded lines,
// with the surrounding whitespace trimmed; empty when the field is missing.
QByteArray headerFieldValue(const QList<QByteArray>& unfoldedLines, QByteArrayView fieldName);

// Raw header text as the user should read it: UTF-8 if it is valid UTF-8, Latin-1
// otherwise, with RFC 2047 encoded words decoded. An encoded word that cannot be decoded
// (unknown charset, bad base64 or quoted-printable) is left as it stands.
QString decodeHeaderText(QByteArrayView raw);

// The first mailbox of an address field such as From, its display name decoded.
Mailbox parseMailbox(QByteArrayView raw);

// Makes server-supplied text safe to show on one line of a text box: control characters
// (CR, LF, NUL, ESC, ...) and Unicode line or paragraph separators become spaces.
QString toSingleLine(QString text);

// Fills `message` from the lines of a message header (From, Subject, To, Date); the lines
// themselves are kept in message.rawHeaderLines. A missing field leaves empty text.
void parseHeaderInto(const QList<QByteArray>& headerLines, MailMessage& message);

// The sender as a mail program shows an address: "Name <address>", or the address alone
// when there is no display name. Always a single line.
QString renderSender(const MailMessage& message);

} // namespace varnel::mail
