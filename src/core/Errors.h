// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <QString>

namespace varnel {

// What went wrong, for code that must tell failures apart (which reader to blame, whether
// to ask for a password); the user sees only the message.
enum class ErrorKind {
    Other,         // anything the kinds below do not cover
    NotThisFormat, // the bytes are not of the format asked for (another format, text, nothing)
    Damaged,       // the format is recognised but its contents are inconsistent or cut short
    Encrypted,     // the contents are protected with a password that was not given
    TooLarge,      // beyond the limits of the format or of what the program holds in memory
    Io,            // missing, unreadable, a folder, a device error
};

// Every failure the user can see is an Error carrying the system's message text.
// The window's guard shows message(); nothing else interprets the text.
class Error : public std::exception
{
public:
    explicit Error(QString message, ErrorKind kind = ErrorKind::Other)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_kind(kind)
    {
    }
    const QString& message() const noexcept { return m_message; }
    ErrorKind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    ErrorKind m_kind;
};

// Text that is not a number in the user's format.
class EConvertError : public Error
{
public:
    using Error::Error;
};

// x / 0 with x != 0.
class EZeroDivide : public Error
{
public:
    EZeroDivide() : Error(QStringLiteral("Floating point division by zero")) {}
};

// 0 / 0 and other operations without a result.
class EInvalidOp : public Error
{
public:
    EInvalidOp() : Error(QStringLiteral("Invalid floating point operation")) {}
};

// A result beyond the extended range.
class EOverflow : public Error
{
public:
    EOverflow() : Error(QStringLiteral("Floating point overflow")) {}
};

} // namespace varnel
