#pragma once

#include "core/Errors.h"

#include <QString>

namespace varnel::mail {

// Base of every failure of the mail layer; message() is the text the error box shows.
class MailError : public Error
{
public:
    using Error::Error;
};

// The connection could not be made: no TLS library, unknown host, refused, unreachable.
class MailConnectError : public MailError
{
public:
    using MailError::MailError;
};

// The TLS handshake or the verification of the server's certificate failed.
class MailTlsError : public MailError
{
public:
    using MailError::MailError;
};

// Connecting, or waiting for a reply, took longer than allowed.
class MailTimeoutError : public MailError
{
public:
    using MailError::MailError;
};

// The server closed the link, or the link broke, while a command was under way.
class MailConnectionLost : public MailError
{
public:
    using MailError::MailError;
};

// The server answered with something other than the expected reply. serverReply() is the
// server's reply as it sent it (all lines of a multi-line reply, joined by newlines).
// message() says in Portuguese what was refused when an explanation is given, with the
// server's reply below it as the detail; without one it is the reply alone.
class MailReplyError : public MailError
{
public:
    MailReplyError(int code, QString replyText, const QString& explanation = QString())
        : MailError(explanation.isEmpty() ? replyText
                                          : explanation + QStringLiteral("\nResposta do servidor: ") + replyText),
          m_code(code), m_serverReply(std::move(replyText))
    {
    }
    // The three-digit SMTP code, or 0 where the protocol has none (POP3 "-ERR").
    int code() const noexcept { return m_code; }
    const QString& serverReply() const noexcept { return m_serverReply; }

private:
    int m_code;
    QString m_serverReply;
};

// The server refused the account's credentials (SMTP 535, POP3 "-ERR" to PASS without a
// code that names another cause). message() is the server's reply.
class MailAuthenticationError : public MailReplyError
{
public:
    using MailReplyError::MailReplyError;
};

// A message that cannot be sent as it stands (a control character in a header field,
// an attachment that cannot be read); raised before any connection is made.
class MailCompositionError : public MailError
{
public:
    using MailError::MailError;
};

// No password could be had: none stored and the user cancelled the prompt.
class MailPasswordUnavailable : public MailError
{
public:
    using MailError::MailError;
};

} // namespace varnel::mail
