#pragma once

#include <functional>
#include <optional>
#include <QString>
#include <utility>

namespace varnel::mail {

// Where the account password comes from. The password is handed to the protocol
// clients only: it is never written to a settings file, a log, the screen or an error.
class PasswordSource
{
public:
    virtual ~PasswordSource() = default;
    // Throws MailPasswordUnavailable when there is none (e.g. the user cancelled).
    virtual QString password() = 0;
};

// Reads the password from the desktop keyring (service "Varnel", key = user name).
// When the keyring has none, or none can be reached, asks through the prompt; an answer
// with "remember" set is stored in the keyring for the next time.
class KeyringPasswordSource final : public PasswordSource
{
public:
    // The typed password and whether to remember it; nullopt when the user cancels.
    using Prompt = std::function<std::optional<std::pair<QString, bool>>()>;

    KeyringPasswordSource(QString username, Prompt prompt);
    QString password() override;

    static constexpr const char* serviceName = "Varnel";

private:
    QString m_username;
    Prompt m_prompt;
};

} // namespace varnel::mail
