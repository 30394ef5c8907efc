#pragma once

#include <exception>
#include <QString>

namespace varnel {

// Every failure the user can see is an Error carrying the system's message text.
// The window's guard shows message(); nothing else interprets the text.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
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
