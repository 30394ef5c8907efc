#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace varnel::mail {

// One mail message: what a send composes, and what a mailbox listing reads back from a
// header (fromName, fromAddress, subject, date, rawHeaderLines).
struct MailMessage
{
    QString fromName;
    QString fromAddress;
    QStringList recipients;
    QString subject;
    QStringList bodyLines;
    QStringList attachmentPaths; // full paths; each file becomes one attachment part
    QDateTime date;              // invalid = the time of composing
    QList<QByteArray> rawHeaderLines;

    void clear();
    bool isEmpty() const;
};

// Whether a typed address can be answered: local-part@domain, the local part made of
// dot-separated runs of printable characters (no blank, control character or one of
// ()<>[]:;@\,"), the domain of at least two dot-separated labels of letters, digits and
// inner hyphens, the last label not all digits.
bool isReplyableAddress(const QString& address);

// The addresses in a typed recipient text: separated by "," or ";", each either a bare
// address or "Name <address>" (the address is kept); empty pieces are dropped.
QStringList parseAddressList(const QString& text);

// The message in RFC 5322 / MIME form, lines ending in CR LF, ready for SMTP DATA
// (before dot-stuffing). The body goes out as text/plain; charset=UTF-8, quoted-printable;
// with attachments the message is multipart/mixed: the text part first, then one
// application/octet-stream base64 part per file, named by the file's name without its
// folders. Non-ASCII display name, subject and file names are encoded (RFC 2047 / 2231).
//
// Throws MailCompositionError, before anything is sent, when an address, the display
// name or the subject holds a control character (a typed CR LF would add headers or
// commands), or when an attachment cannot be read.
QByteArray composeMime(const MailMessage& message);

// Throws MailCompositionError as composeMime does for the header fields only.
void checkHeaderFields(const MailMessage& message);

} // namespace varnel::mail
